#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

const std::string R = "\uFFFD";

TEST(Utf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"Grüße …", "Grüße …"},
      {"\U0010FFFF\uFFFD", "\U0010FFFF\uFFFD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Bytes that never start a sequence.
      {"\x80", R},
      {"\xbf\x80", R + R},
      {"\xc0\xaf", R + R},
      {"\xc1\xbf", R + R},
      {"\xf5\x80\x80\x80", R + R + R + R},
      {"\xff", R},
      // Truncated sequences are one subpart each; the next byte is read again.
      {"\xc3", R},
      {"\xc3"
       "A",
       R + "A"},
      {"\xe2\x80", R},
      {"\xe2\x80"
       "A",
       R + "A"},
      {"\xf0\x9f\x98", R},
      {"\xf0\x9f\x98\xc3\xbc", R + "ü"},
      {"\xe2\x80\xe2\x80\xa6", R + "…"},
      // Overlong forms, surrogates and values above U+10FFFF fail at the second byte.
      {"\xe0\x80\x80", R + R + R},
      {"\xf0\x80\x80\x80", R + R + R + R},
      {"\xed\xa0\x80", R + R + R},
      {"\xed\x9f\xbf", "\ud7ff"},
      {"\xf4\x90\x80\x80", R + R + R + R},
      {"\xf4\x8f\xbf\xbf", "\U0010FFFF"},
      // The example from the Encoding standard's discussion of maximal subparts.
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_with_replacement(c.input), c.expected) << testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << testing::PrintToString(c.input);
  }
}

TEST(Utf8, DecodesToCodePoints) {
  EXPECT_EQ(decode_utf8_with_replacement("aü…\U0001F600\xc3"),
            std::u32string(U"aü…\U0001F600\uFFFD"));
}

TEST(Utf8, AppendWritesScalarValuesAndReplacesTheRest) {
  std::string out;
  for (char32_t c : {U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xffff', U'\x10000', U'\x10ffff'}) {
    append_utf8(out, c);
  }
  EXPECT_EQ(out, "\x7f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF");
  std::string replaced;
  append_utf8(replaced, 0xD800);
  append_utf8(replaced, 0x110000);
  EXPECT_EQ(replaced, R + R);
}

}  // namespace
}  // namespace kelvo
