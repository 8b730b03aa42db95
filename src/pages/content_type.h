#pragma once
// The Content-Type of a local page, from its request name and its body.

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvo {

// Text extensions decide at once; otherwise the body's leading bytes; otherwise the few binary
// extensions we know; anything else is "text/html".
std::string_view content_type_for(std::string_view request_name,
                                  std::span<const std::uint8_t> body);

}  // namespace kelvo
