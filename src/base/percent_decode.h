#pragma once
// Percent-decoding of bytes.

#include <string>
#include <string_view>

namespace kelvo {

// "%" followed by two hex digits becomes that byte; every other byte, a lone or malformed "%"
// included, is kept as it is. The result is bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace kelvo
