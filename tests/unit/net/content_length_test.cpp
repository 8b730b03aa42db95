/*
 * Pins down which texts parse_content_length takes as a number: decimal digits after at most one
 * plus, up to the largest 64-bit value; one above that is refused and does not wrap.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"

namespace kelvo {
namespace {

TEST(ParseContentLength, AcceptsUnsignedDecimalWithOptionalPlus) {
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("1234"), 1234u);
  EXPECT_EQ(parse_content_length("+17"), 17u);
  EXPECT_EQ(parse_content_length("007"), 7u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), 18446744073709551615u);
}

TEST(ParseContentLength, RejectsEverythingElse) {
  // The literal is split after \x01 because a hex escape would otherwise swallow the digits 12.
  for (const char* value :
       {"", "+", "-1", "++1", "1 2", " 12", "12\t", "0x10", "1e3", "12a", "18446744073709551616",
        "\x01"
        "12",
        "12\x7f", "١٢"}) {
    EXPECT_EQ(parse_content_length(value), std::nullopt) << value;
  }
}

}  // namespace
}  // namespace kelvo
