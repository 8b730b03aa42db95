/*
 * Checks the random source by statistics, since no single value can be predicted: the balance of
 * ones, distinct numbers, the use of each bit, and first calls from several threads.
 */
#include "base/secure_random.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

TEST(SecureRandom, FillsBuffersWithUnpredictableBytes) {
  std::array<std::uint8_t, 4096> bytes{};
  secure_random_bytes(bytes);
  std::size_t ones = 0;
  for (const auto b : bytes) ones += std::bitset<8>(b).count();
  // 32768 fair bits: the count of ones is 16384 +- 90 (1 sigma); 1000 is far outside chance.
  EXPECT_NEAR(static_cast<double>(ones), 16384.0, 1000.0);
  secure_random_bytes(std::span<std::uint8_t>());  // an empty span is fine
}

TEST(SecureRandom, NumbersDifferAndUseTheHighBits) {
  std::set<std::uint64_t> seen;
  std::uint64_t or64 = 0;
  std::uint32_t or32 = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t v = secure_random_u64();
    seen.insert(v);
    // Collects each bit that was ever set. A fair bit stays 0 through 1000 draws with a chance of
    // 2^-1000, so a gap means that the bit is not filled.
    or64 |= v;
    or32 |= secure_random_u32();
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(or64, ~std::uint64_t{0});
  EXPECT_EQ(or32, ~std::uint32_t{0});
}

TEST(SecureRandom, FirstUseFromManyThreadsAtOnceIsSafe) {
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> values(8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each thread writes only its own element and the vector keeps its size, so no lock is needed;
    // the joins below come before the values are read.
    threads.emplace_back([&values, i] { values[i] = secure_random_u64(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::uint64_t>(values.begin(), values.end()).size(), values.size());
}

}  // namespace
}  // namespace kelvo
