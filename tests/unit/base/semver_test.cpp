/*
 * Checks parsing, ordering and printing of semantic versions. Parsing is strict, with a separate
 * lenient entry that only drops leading v characters. Ordering is checked through
 * expect_ascending, which takes a list in rising order and compares each entry with each other
 * one, so the lists themselves state the rules. Build metadata takes part in both ordering and
 * equality here.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

SemVer parsed(std::string_view text) {
  auto result = SemVer::parse(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().text());
  // A failed parse is recorded above and gives a default version, so the test goes on without
  // reading a value that is not there.
  return result.ok() ? result.value() : SemVer{};
}

TEST(SemVerParse, ReadsEveryPart) {
  const SemVer v = parsed("1.20.300-alpha.7.x-y+build.007.Z");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 20u);
  EXPECT_EQ(v.patch, 300u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"alpha", "7", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "Z"}));
}

TEST(SemVerParse, AcceptsValidForms) {
  // The big number is 2^64 - 1, the largest that fits. A lone 0 is a valid pre-release part, "0a"
  // counts as text, and build parts may start with zeros. Each text must come back unchanged from
  // to_string.
  for (const char* text :
       {"0.0.0", "0.2.11", "18446744073709551615.0.0", "1.0.0-0", "1.0.0-0a", "1.0.0--",
        "1.0.0-alpha-1", "1.0.0+001", "1.0.0-rc.1+build.1", "1.0.0+-", "1.0.0-x.7.z.92"}) {
    auto result = SemVer::parse(text);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error().text();
    EXPECT_EQ(result->to_string(), text);
  }
  EXPECT_EQ(parsed("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVerParse, RejectsMalformedTextWithAMessage) {
  // Leading zeros are refused in the three numbers and in purely numeric pre-release parts, such
  // as "a.00". Empty parts, a second plus and surrounding white space fail too, and
  // 18446744073709551616 is one more than 64 bits can hold.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-01",
                           "1.2.3-a.00",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-a..b",
                           "1.2.3+a..b",
                           "1.2.3-a.",
                           "1.2.3-.a",
                           "1.2.3-a+",
                           "1.2.3+a+b",
                           "1.2.3-a_b",
                           "1.2.3-ü",
                           "1.2.3 ",
                           " 1.2.3",
                           "v1.2.3",
                           "1..3",
                           ".1.2",
                           "1.2.",
                           "-1.2.3",
                           "1.-2.3",
                           "a.b.c",
                           "1.2.3-a\n",
                           "18446744073709551616.0.0",
                           "0.99999999999999999999.0"}) {
    auto result = SemVer::parse(text);
    EXPECT_FALSE(result.ok()) << "accepted " << text;
    if (!result.ok()) {
      EXPECT_FALSE(result.error().text().empty());
    }
  }
  // Embedded NUL bytes are part of the text, not its end.
  EXPECT_FALSE(SemVer::parse(std::string_view("1.2.3\0", 6)).ok());
}

TEST(SemVerParse, LeadingVIsRemovedOnlyWhenAsked) {
  EXPECT_EQ(strip_leading_v("vv0.2.12"), "0.2.12");
  EXPECT_EQ(strip_leading_v("0.2.12"), "0.2.12");
  EXPECT_EQ(strip_leading_v("vvv"), "");
  EXPECT_EQ(strip_leading_v("V1.0.0"), "V1.0.0");
  for (const char* text : {"0.2.12", "v0.2.12", "vv0.2.12", "vvvvv0.2.12"}) {
    // Any number of leading v characters is dropped, then the strict rules apply. So "vv" fails
    // because nothing is left, and "v 0.2.12" because of the space.
    auto result = SemVer::parse_lenient_v(text);
    ASSERT_TRUE(result.ok()) << text;
    EXPECT_EQ(*result, parsed("0.2.12"));
  }
  EXPECT_FALSE(SemVer::parse("vv0.2.12").ok());
  EXPECT_FALSE(SemVer::parse_lenient_v("vv").ok());
  EXPECT_FALSE(SemVer::parse_lenient_v("v 0.2.12").ok());
}

// Each entry ranks strictly below the next.
void expect_ascending(const std::vector<const char*>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Runs over both orders of a pair and over each entry with itself, so a comparison that is
    // right in one direction only is caught.
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const SemVer a = parsed(texts[i]);
      const SemVer b = parsed(texts[j]);
      const auto expected = i <=> j;
      EXPECT_EQ(compare(a, b), expected) << texts[i] << " vs " << texts[j];
      EXPECT_EQ(a == b, i == j) << texts[i] << " vs " << texts[j];
      EXPECT_EQ(a < b, i < j) << texts[i] << " vs " << texts[j];
      EXPECT_EQ(a > b, i > j) << texts[i] << " vs " << texts[j];
    }
  }
}

TEST(SemVerOrder, ExamplesOfThePublishedRules) {
  expect_ascending({"1.0.0", "2.0.0", "2.1.0", "2.1.1"});
  // With the same start, fewer parts rank lower; numeric parts rank below text and compare by
  // value, so beta.2 comes before beta.11. The plain release stands above all its pre-releases.
  expect_ascending({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

TEST(SemVerOrder, NumbersCompareByValueNotText) {
  expect_ascending(
      {"0.2.9", "0.2.10", "0.2.11", "0.10.0", "9.0.0", "10.0.0", "18446744073709551615.0.0"});
  // The two long numbers do not fit in 64 bits and must still compare by value. Text compares by
  // character code, so capitals come before small letters.
  expect_ascending({"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999",
                    "1.0.0-100000000000000000000000", "1.0.0-A", "1.0.0-Z", "1.0.0-a"});
}

TEST(SemVerOrder, UpdateDecisionsAgainstTheInstalledVersion) {
  const SemVer installed = parsed("0.2.11");
  // The numbers decide first, so a beta of 0.2.12 is newer than 0.2.11, while a beta of 0.2.11 is
  // older than its release.
  EXPECT_GT(parsed("0.2.12-beta.1"), installed);
  EXPECT_LT(parsed("0.2.11-beta.1"), installed);
  EXPECT_EQ(compare(parsed("0.2.11"), installed), std::strong_ordering::equal);
  EXPECT_GT(parsed("0.2.12"), installed);
  EXPECT_LT(parsed("0.2.10"), installed);
}

TEST(SemVerOrder, BuildMetadataBreaksTiesLast) {
  // No metadata ranks lowest. After that the parts compare like pre-release parts: 2 before 10,
  // numbers before text, and "1" before the longer "1.a".
  expect_ascending({"0.2.11", "0.2.11+1", "0.2.11+1.a", "0.2.11+2", "0.2.11+10", "0.2.11+a"});
  // Build metadata never outweighs the pre-release or the numbers.
  expect_ascending({"1.0.0-alpha+zzz", "1.0.0-beta+aaa", "1.0.0+0", "1.0.1+0"});
  // Leading zeros are allowed in build metadata; equal values still differ as text.
  expect_ascending({"1.0.0+01", "1.0.0+1", "1.0.0+002"});
  EXPECT_NE(parsed("0.2.12+1"), parsed("0.2.12"));
}

TEST(SemVerText, ToStringIsNormalized) {
  SemVer v;
  v.major = 3;
  v.minor = 0;
  v.patch = 7;
  EXPECT_EQ(v.to_string(), "3.0.7");
  v.build = {"sha", "5114f85"};
  EXPECT_EQ(v.to_string(), "3.0.7+sha.5114f85");
  // Set after the build parts, yet printed before them: the order in the text is fixed.
  v.pre_release = {"rc", "1"};
  EXPECT_EQ(v.to_string(), "3.0.7-rc.1+sha.5114f85");
  EXPECT_EQ(SemVer::parse_lenient_v("vv0.2.12-beta.1+7")->to_string(), "0.2.12-beta.1+7");
}

}  // namespace
}  // namespace kelvo
