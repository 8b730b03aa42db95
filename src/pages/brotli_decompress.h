#pragma once
// Unpacks one complete brotli stream (RFC 7932).

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace kelvo {

// Fails on a corrupt or truncated stream and on bytes after the stream's end.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace kelvo
