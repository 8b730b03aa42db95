/*
 * Draws random bytes and integers from libsodium, making sure before each draw that the library is
 * initialised.
 */
#include "base/secure_random.h"

#include <sodium.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace kelvo {
namespace {

void ensure_sodium_ready() {
  // A function-local static is initialised exactly once even under concurrent first calls.
  static const bool ready = [] {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) {
      std::fputs("kelvo: the cryptographic random source could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace

void secure_random_bytes(std::span<std::uint8_t> out) {
  ensure_sodium_ready();
  if (!out.empty()) randombytes_buf(out.data(), out.size());
}

std::uint64_t secure_random_u64() {
  std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
  secure_random_bytes(bytes);
  // The number depends on the machine's byte order, which does not matter for random bits.
  return std::bit_cast<std::uint64_t>(bytes);
}

std::uint32_t secure_random_u32() {
  ensure_sodium_ready();
  return randombytes_random();
}

}  // namespace kelvo
