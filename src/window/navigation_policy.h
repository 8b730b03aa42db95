#pragma once
// Which addresses the main window may show: its own pages and the hub's origin. Web and mail
// addresses go to the desktop instead; everything else is refused.

#include <optional>
#include <string_view>

#include "platform/web_view.h"
#include "url/origin_set.h"
#include "url/url.h"

namespace kelvo {

// The origin of the shell's own pages where the engine reaches them over http.
inline constexpr std::string_view kLocalHttpOrigin = "http://app.localhost";

// The shell's own pages: the local scheme, or exactly the origin http://app.localhost (scheme,
// host and port: the same host on another port is whatever a local program serves there).
bool is_local_url(const Url& url);

class NavigationPolicy {
 public:
  // HUB_URL is parsed here, once; when it does not parse, no address is the hub's.
  explicit NavigationPolicy(std::string_view hub_url);

  // Local pages and the hub's origin are shown; foreign http, https and mailto addresses are
  // handed to the system; every other address is refused.
  NavigationDecision allow_navigation(const Url& url) const;
  // For an address the engine hands over as text: text that does not parse as a URL is shown,
  // since there is nothing to judge it by.
  NavigationDecision allow_navigation(std::string_view url_text) const;

  bool is_hub_origin(const Url& url) const;

  // Exactly the http(s) addresses that allow_navigation shows.
  OriginSet shown_web_origins() const;

 private:
  std::optional<Origin> hub_;
};

}  // namespace kelvo
