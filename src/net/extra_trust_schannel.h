#pragma once
// Which requests the extra certificates decide on Windows. With Schannel, certificates given to
// curl replace Windows' store for the request instead of adding to it, so they are given only to
// requests for a host they are issued to.

#include <string>
#include <string_view>

namespace kelvo {

// Whether one of the PEM text's certificates is issued to the host of `url`: by its subject
// alternative names (DNS names, a wildcard for the leftmost label only, IP addresses for IP
// literals), else, when it has none, by its common name. False for text that is not PEM.
bool extra_certificates_cover(const std::string& pem, std::string_view url);

}  // namespace kelvo
