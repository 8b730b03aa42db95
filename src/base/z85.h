#pragma once
// Z85, ZeroMQ's base-85 text encoding (4 bytes <-> 5 characters).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

// Fails unless the length is a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fails unless the length is a multiple of 5, every character is in the alphabet and every
// group fits in 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace kelvo
