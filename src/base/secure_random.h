#pragma once
// The operating system's cryptographic random source.

#include <cstdint>
#include <span>

namespace kelvo {

// Thread-safe. If the source cannot be set up the process aborts: carrying on with predictable
// secrets would be worse than stopping.
void secure_random_bytes(std::span<std::uint8_t> out);
std::uint64_t secure_random_u64();
std::uint32_t secure_random_u32();

}  // namespace kelvo
