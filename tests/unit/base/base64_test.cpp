/*
 * Checks encoding and decoding against each other with known pairs and with all 256 byte values,
 * then checks the exact error text for malformed input. The decoder is strict: it skips no white
 * space, requires padding and refuses unused bits that are not zero.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

std::string decode_to_string(std::string_view text) {
  auto decoded = base64_decode(text);
  EXPECT_TRUE(decoded.ok()) << text << ": " << decoded.error().text();
  // The failure is already recorded; returning an empty string lets the calling test go on.
  if (!decoded.ok()) return {};
  return {decoded->begin(), decoded->end()};
}

TEST(Base64, RoundTripsTheRfcVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(decode_to_string(encoded), plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string encoded = base64_encode(all);
  // These symbols stand for the values 62 and 63, so finding both shows that the end of the
  // alphabet was exercised.
  EXPECT_NE(encoded.find('+'), std::string::npos);
  EXPECT_NE(encoded.find('/'), std::string::npos);
  EXPECT_EQ(decode_to_string(encoded), all);
}

TEST(Base64, RejectsMalformedTextWithItsReason) {
  // Offsets count from 0 and the symbol is given as its character code. In "Zh==" the h has the
  // value 33, binary 100001; one output byte needs only its top two bits, and the remaining 0001
  // is not zero.
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v Yg==", "Invalid symbol 32, offset 4."},
      {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},
      {"Zm9-", "Invalid symbol 45, offset 3."},          // URL-safe alphabet is not ours
      {"Zm9vYg==Zm9v", "Invalid symbol 90, offset 8."},  // data after padding
      {"Zm=v", "Invalid symbol 118, offset 3."},
      {"Zg=", "Invalid input length"},
      {"Zm9vY", "Invalid input length"},
      {"Zg", "Invalid input length"},  // padding is required
      {"Z===", "Invalid padding"},
      {"Zh==", "Invalid symbol 104, offset 1."},  // stray low bits
      {"Zm9=", "Invalid symbol 57, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().text(), message) << text;
  }
}

}  // namespace
}  // namespace kelvo
