/*
 * Checks that encode_json_string returns a quoted JSON string, with the shortest named escape
 * where there is one, and that a real JSON reader gets the same text back. Invalid UTF-8 is
 * replaced rather than refused.
 */
#include "base/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kelvo {
namespace {

TEST(JsonString, EncodesEachCharacterClassAsRequired) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The slash, the byte 0x7f and U+2028 pass through unescaped. The row with the NUL gives its
  // length of 5, as the string would otherwise end before its first byte.
  const Case cases[] = {
      {"", R"("")"},
      {"Der Hub ist gerade nicht erreichbar.", R"("Der Hub ist gerade nicht erreichbar.")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f\x0b\x1b", 5), R"("\u0000\u0001\u001f\u000b\u001b")"},
      {"a/b</script>\x7f", "\"a/b</script>\x7f\""},
      {"Prüfen …", "\"Prüfen …\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_json_string(c.input), c.expected) << c.input;
  }
}

TEST(JsonString, EveryControlCharacterRoundTripsThroughAJsonReader) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "ü…\u2028";
  const std::string encoded = encode_json_string(all);
  EXPECT_EQ(nlohmann::json::parse(encoded).get<std::string>(), all);
  // Only the named escapes and lower-case \u00xx appear.
  EXPECT_NE(encoded.find("\\u001f"), std::string::npos);
  EXPECT_EQ(encoded.find("\\u001F"), std::string::npos);
  // A tab is written as \t, so its numeric form must not appear.
  EXPECT_EQ(encoded.find("\\u0009"), std::string::npos);
  EXPECT_EQ(encoded.find("\\/"), std::string::npos);
}

TEST(JsonString, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise be read as part of \xff.
  EXPECT_EQ(encode_json_string("a\xff"
                               "b\xc3"),
            "\"a\uFFFDb\uFFFD\"");
}

}  // namespace
}  // namespace kelvo
