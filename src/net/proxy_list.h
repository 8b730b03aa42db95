#pragma once
// The proxy that Windows' proxy settings name for one request: the proxy list ("host:port" for
// every scheme, or "http=host:port;https=host:port") and the bypass list ("*.intern.de;<local>").

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// The proxy as curl takes it ("http://host:port"); none for a direct connection.
std::optional<std::string> proxy_from_lists(std::string_view proxy_list,
                                            std::string_view bypass_list, std::string_view scheme,
                                            std::string_view host);

}  // namespace kelvo
