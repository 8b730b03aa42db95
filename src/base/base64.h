#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding). Decoding is strict: no whitespace, no missing
// padding, no stray bits in the last symbol.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Errors: "Invalid symbol {byte value}, offset {offset}.", "Invalid padding",
// "Invalid input length".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kelvo
