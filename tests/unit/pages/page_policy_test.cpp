/*
 * Checks how a page and its configured Content-Security-Policy are turned into the text and policy
 * that are sent. The first test covers the parser and writer alone; the others go through
 * secure_html_page, which replaces nonce tokens in the text and adds the matching nonces and the
 * given hashes to the policy. Nonces are random, so the tests read them back from the page text
 * and build the expected policy from them.
 */
#include "pages/page_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using testing::ElementsAre;

// Empty directives between semicolons are dropped and runs of spaces collapse, so ";;" and the
// final ";" leave no trace in the written policy. A directive without values is kept by its name
// alone.
TEST(PagePolicy, ParsesAndWritesDirectives) {
  const auto directives = parse_policy(
      "  default-src 'self' ipc:;;img-src  'self'   data: ; upgrade-insecure-requests;");
  EXPECT_THAT(directives, ElementsAre(PolicyDirective{"default-src", {"'self'", "ipc:"}},
                                      PolicyDirective{"img-src", {"'self'", "data:"}},
                                      PolicyDirective{"upgrade-insecure-requests", {}}));
  EXPECT_EQ(write_policy(directives),
            "default-src 'self' ipc:; img-src 'self' data:; upgrade-insecure-requests");
  EXPECT_TRUE(parse_policy("").empty());
  EXPECT_EQ(write_policy({}), "");
}

TEST(PagePolicy, WithoutHashesOrTokensThePolicyIsOnlyRewritten) {
  const SecuredPage page =
      secure_html_page("<p>nichts</p>", "default-src 'self' ;style-src 'self'", {});
  EXPECT_EQ(page.text, "<p>nichts</p>");
  EXPECT_EQ(page.policy, "default-src 'self'; style-src 'self'");
}

// The style hash stands between the two script hashes, which shows that hashes are sorted out by
// kind and keep their given order within a directive.
TEST(PagePolicy, HashesGoToTheirDirectiveAfterSelf) {
  const CspHash hashes[] = {{"'sha256-A'", CspHashKind::script},
                            {"'sha256-B'", CspHashKind::style},
                            {"'sha256-C'", CspHashKind::script}};
  struct Case {
    std::string configured;
    std::string expected;
  };
  const Case cases[] = {
      // both directives missing: created at the end, each starting with 'self'
      {"default-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-C'; style-src 'self' 'sha256-B'"},
      // 'self' is not repeated when present, and appended when absent
      {"script-src 'self' https://cdn.example; style-src https://fonts.example",
       "script-src 'self' https://cdn.example 'sha256-A' 'sha256-C'; "
       "style-src https://fonts.example 'self' 'sha256-B'"},
      {"", "script-src 'self' 'sha256-A' 'sha256-C'; style-src 'self' 'sha256-B'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(secure_html_page("<p></p>", c.configured, hashes).policy, c.expected) << c.configured;
}

// Collects capture group 1 of every match in text order, so the pattern needs at least one group.
// The default-constructed iterator marks the end.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1]);
  return found;
}

// The tokens appear as script, style, script. So nonces[0] and nonces[2] belong in script-src,
// before the hash, and nonces[1] in style-src, which is missing from the configured policy and
// gets created at the end.
TEST(PagePolicy, EachTokenGetsItsOwnNonceInItsOwnDirective) {
  const std::string text =
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\">a()</script>"
      "<style nonce=\"__SHELL_STYLE_NONCE__\">p{}</style>"
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\">b()</script>";
  const CspHash hashes[] = {{"'sha256-A'", CspHashKind::script}};
  const SecuredPage page = secure_html_page(text, "default-src 'self'; script-src 'self'", hashes);

  EXPECT_EQ(page.text.find("__SHELL_"), std::string::npos);
  const auto nonces = all_matches(page.text, std::regex("nonce=\"([0-9]+)\""));
  ASSERT_EQ(nonces.size(), 3u);
  // A set drops duplicates, so a size of 3 proves that the two script tokens did not share a
  // nonce.
  EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 3u);
  // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits.
  for (const auto& nonce : nonces) EXPECT_LE(nonce.size(), 20u) << "a 64-bit number";

  EXPECT_EQ(page.policy, "default-src 'self'; script-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" +
                             nonces[2] + "' 'sha256-A'; style-src 'self' 'nonce-" + nonces[1] +
                             "'");
}

TEST(PagePolicy, NoncesAreFreshForEveryPage) {
  const std::string text = "__SHELL_SCRIPT_NONCE__";
  EXPECT_NE(secure_html_page(text, "", {}).text, secure_html_page(text, "", {}).text);
}

}  // namespace
}  // namespace kelvo
