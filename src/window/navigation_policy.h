#pragma once
// Which addresses the main window may show; web and mail addresses go to the desktop instead.

#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "url/url.h"

namespace kelvo {

// The host of the shell's own pages, whatever the scheme.
inline constexpr std::string_view kLocalHost = "app.localhost";

// The shell's own pages: the local scheme, or the host app.localhost.
bool is_local_url(const Url& url);

// Asks the desktop to open the address with the program registered for its scheme.
void open_externally(Desktop& desktop, const std::string& url_text);

// True for local pages and the hub's origin. Foreign http, https and mailto addresses are handed
// to the desktop and refused; every other address is refused.
bool allow_navigation(const Url& url, std::string_view hub_url, Desktop& desktop);

// allow_navigation for an address the engine hands over as text; text that does not parse as a
// URL is allowed, since there is nothing to judge it by.
bool allow_navigation_text(const std::string& url_text, std::string_view hub_url, Desktop& desktop);

// True when the origin of `url` equals that of `hub_url` (false when hub_url does not parse).
bool is_hub_origin(const Url& url, std::string_view hub_url);

}  // namespace kelvo
