#pragma once
// Which page a request of the local origin asks for.

#include <string>
#include <string_view>

namespace kelvo {

// The request name of `request_url`: its path below `local_origin` without query, fragment,
// one trailing "/" and the leading "/", percent-decoded, with invalid UTF-8 replaced by U+FFFD.
// The bare origin, "/", and addresses of other origins ask for "index.html".
std::string request_name(std::string_view request_url, std::string_view local_origin);

}  // namespace kelvo
