#include "window/navigation_policy.h"

#include "config/platform_table.h"

namespace kelvo {

bool is_local_url(const Url& url) {
  return url.scheme() == kPlatform.local_scheme || (url.has_host() && url.host() == kLocalHost);
}

void open_externally(Desktop& desktop, const std::string& url_text) {
  desktop.open_uri(url_text);
}

bool is_hub_origin(const Url& url, std::string_view hub_url) {
  auto hub = Url::parse(hub_url);
  return hub.ok() && url.origin().same_origin(hub->origin());
}

bool allow_navigation(const Url& url, std::string_view hub_url, Desktop& desktop) {
  if (is_local_url(url)) return true;
  if (is_hub_origin(url, hub_url)) return true;
  const std::string& scheme = url.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    open_externally(desktop, url.href());
    return false;
  }
  return false;
}

bool allow_navigation_text(const std::string& url_text, std::string_view hub_url,
                           Desktop& desktop) {
  auto url = Url::parse(url_text);
  if (!url.ok()) return true;
  return allow_navigation(*url, hub_url, desktop);
}

}  // namespace kelvo
