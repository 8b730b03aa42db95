/*
 * Checks the Z85 text coding in both directions: a known pair, the smallest and largest groups,
 * random 16-byte keys and input that must be refused. Four bytes become five characters, so
 * lengths that do not divide evenly are errors on either side.
 */
#include "base/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/secure_random.h"

namespace kelvo {
namespace {

TEST(Z85, MatchesThePublishedTestVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto encoded = z85_encode(bytes);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(*encoded, "HelloWorld");
  auto decoded = z85_decode("HelloWorld");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytes);
}

TEST(Z85, EdgeValuesUseTheAlphabetEnds) {
  EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}), "%nSc0");
  EXPECT_EQ(*z85_decode("%nSc0"), (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}));
}

// 16 bytes are four groups of four, and each group gives five characters: 4 * 5 = 20.
TEST(Z85, RandomKeysRoundTripAsTwentyCharacters) {
  for (int i = 0; i < 100; ++i) {
    std::array<std::uint8_t, 16> key{};
    secure_random_bytes(key);
    auto text = z85_encode(key);
    ASSERT_TRUE(text.ok());
    ASSERT_EQ(text->size(), 20u);
    // The key is placed in a script string literal: no quote or backslash may appear.
    EXPECT_EQ(text->find_first_of("\"'\\`"), std::string::npos);
    auto back = z85_decode(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(std::equal(back->begin(), back->end(), key.begin(), key.end()));
  }
}

// "%nSc0" stands for 4294967295, the largest 32-bit value, so "%nSc1" is one too many. "#####"
// uses the highest digit, 84, five times and gives 85^5 - 1 = 4437053124, also above the limit.
TEST(Z85, RejectsBadInput) {
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3}).ok());
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3, 4, 5}).ok());
  // Wrong length, characters outside the alphabet, groups above 32 bits.
  for (const char* text : {"HelloWorl", "Hell", "Hell~", "Hell\"", "Hell ", "%nSc1", "#####"}) {
    auto result = z85_decode(text);
    EXPECT_FALSE(result.ok()) << text;
    // EXPECT_FALSE lets the test go on, so the error is read only if there is one.
    if (!result.ok()) {
      EXPECT_FALSE(result.error().text().empty());
    }
  }
}

}  // namespace
}  // namespace kelvo
