#pragma once
// The script that has the web engine open its connection to the hub while the loading page is
// shown: a preconnect hint (<link rel="preconnect">) on the loading page only. The engine makes
// the TCP and TLS handshakes and sends no request, so the hub sees nothing new; the navigation
// to the hub later finds the connection ready.

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/web_view.h"

namespace kelvo {

// Fails for a hub address that is not an absolute URL with an origin.
Result<InitScript> hub_preconnect_script(std::string_view loading_page_url,
                                         std::string_view hub_url);

}  // namespace kelvo
