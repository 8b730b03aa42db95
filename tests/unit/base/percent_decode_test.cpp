/*
 * Checks percent_decode with pairs of input and result; malformed escapes are kept as text instead
 * of failing.
 */
#include "base/percent_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(PercentDecode, DecodesValidEscapesAndKeepsEverythingElse) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Decoding is a single pass: "%2541" gives "%41", not "A". In "%%41" the first sign has no two
  // hex digits after it and stays, giving "%A".
  const Case cases[] = {
      {"", ""},
      {"plugin:window|minimize", "plugin:window|minimize"},
      {"plugin%3Awindow%7Cminimize", "plugin:window|minimize"},
      {"%2f%2F", "//"},
      {"%C3%BC", "ü"},
      {"%00", std::string(1, '\0')},
      {"%ff%FE", "\xff\xfe"},
      {"%", "%"},
      {"%4", "%4"},
      {"a%", "a%"},
      {"%zz%4g%g4", "%zz%4g%g4"},
      {"%%41", "%A"},
      {"%2541", "%41"},
      {"+ ", "+ "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace kelvo
