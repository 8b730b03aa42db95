/*
 * Checks glob_match with tables of pattern, text and expected result, which expect_cases runs row
 * by row. The tables cover literals, wildcards, sets, escapes and bytes that are not UTF-8, and a
 * last test guards the running time. A pattern has to cover the whole text, not just a part of it.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

struct Case {
  std::string pattern;
  std::string text;
  bool matches;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern " << testing::PrintToString(c.pattern) << " text "
        << testing::PrintToString(c.text);
  }
}

TEST(Glob, LiteralPatternsMatchOnlyThemselves) {
  expect_cases({
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
  });
}

TEST(Glob, StarAndQuestionMark) {
  expect_cases({
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"*-settings", "main-settings", true},
      {"*-settings", "main-settings-x", false},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"a*b*c", "abbbcbc", true},
      {"a*b*c", "abcb", false},
      {"**", "x", true},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"ma?n", "main", true},
      {"*?", "", false},
      {"*?*", "a", true},
      {"?", "ü", true},
      {"??", "ü", false},
      {"?…", "a…", true},
  });
}

TEST(Glob, CharacterSets) {
  // A "]" directly after the opening or the negation is a member, not the end. In "[a-c-e]" the
  // range a-c is complete, so the second hyphen is literal and d is left out. A reversed range
  // such as "[z-a]" matches nothing.
  expect_cases({
      {"win[0-9]", "win7", true}, {"win[0-9]", "winx", false}, {"win[0-9]", "win", false},
      {"[abc]", "b", true},       {"[abc]", "d", false},       {"[!abc]", "d", true},
      {"[!abc]", "a", false},     {"[^abc]", "d", true},       {"[!0-9a-f]", "g", true},
      {"[!0-9a-f]", "c", false},  {"[]]", "]", true},          {"[!]]", "]", false},
      {"[!]]", "a", true},        {"[]a]", "a", true},         {"[a-]", "-", true},
      {"[-a]", "-", true},        {"[a-c-e]", "-", true},      {"[a-c-e]", "d", false},
      {"[z-a]", "m", false},      {"[ä-ü]", "ö", true},        {"[\\]]", "]", true},
      {"[\\!a]", "!", true},      {"[a\\-z]", "-", true},      {"[a\\-z]", "b", false},
      {"[*]", "*", true},         {"[*]", "x", false},         {"[?]", "?", true},
  });
}

TEST(Glob, UnclosedSetIsALiteralBracket) {
  // In "a[]" the bracket right after the opening counts as a member, so the set is never closed
  // and the text is taken literally.
  expect_cases({
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"[", "[", true},
      {"[!", "[!", true},
      {"a[]", "a[]", true},
      {"*[", "main[", true},
  });
}

TEST(Glob, BackslashEscapes) {
  // The C++ literals double each backslash: the first pattern is a backslash and a star. A
  // backslash at the very end stands for itself.
  expect_cases({
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\\?", "?", true},
      {"\\?", "x", false},
      {"\\[a]", "[a]", true},
      {"\\[a]", "a", false},
      {"\\\\", "\\", true},
      {"\\m", "m", true},
      {"a\\", "a\\", true},
      {"*\\*", "ab*", true},
      {"*\\*", "ab", false},
  });
}

TEST(Glob, ByteInputThatIsNotUtf8IsMatchedByteWise) {
  // A stray byte counts as one character, so "?" takes it and a range can contain it.
  expect_cases({
      {"?", "\xff", true},
      {"\xff", "\xfe", false},
      {"a?", "a\xc3", true},
      {"[\x80-\xff]", "\xc3", true},
  });
}

TEST(Glob, ManyStarsStayFast) {
  // Backtracking without bounds would take exponential time here.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string text(5000, 'a');
  // Without a b in the text, every placement of the stars fails. The same text with a b added must
  // match, so giving up early would not pass.
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(pattern, text + "b"));
}

}  // namespace
}  // namespace kelvo
