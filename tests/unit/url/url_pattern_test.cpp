// The pattern matcher as the permission table uses it, and the syntax it refuses.

#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

// A URL that does not parse counts as no match, but it also records a failure. A typo in an input
// therefore cannot satisfy an EXPECT_FALSE unnoticed.
bool pattern_matches(const UrlPattern& pattern, const char* input) {
  auto url = Url::parse(input);
  EXPECT_TRUE(url.ok()) << input;
  return url && pattern.matches(*url);
}

TEST(UrlPattern, HubPatternMatchesEveryPageOfTheHubOriginOnly) {
  auto pattern = UrlPattern::parse("https://localhost:47443/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error().text();
  const std::pair<const char*, bool> cases[] = {
      {"https://localhost:47443", true},  // an Origin header
      {"https://localhost:47443/", true},  {"https://localhost:47443/a/b/c.html?x=1#frag", true},
      {"https://LOCALHOST:47443/x", true}, {"https://user:pw@localhost:47443/", true},
      {"http://localhost:47443/", false},  {"https://localhost:47444/", false},
      {"https://localhost/", false},       {"https://localhost.evil.example:47443/", false},
      {"https://127.0.0.1:47443/", false}, {"wss://localhost:47443/", false},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(pattern_matches(*pattern, input), expected) << input;
  }
}

TEST(UrlPattern, DefaultPortOfThePatternMatchesTheUrlsDefaultPort) {
  for (const char* text : {"https://hub.example/*", "https://hub.example:443/*"}) {
    auto pattern = UrlPattern::parse(text);
    ASSERT_TRUE(pattern.ok()) << text;
    // A default port is stored as the empty string, however the pattern spells it. That is why
    // both spellings accept the same URLs and reject port 8443.
    EXPECT_EQ(pattern->pattern_string(UrlPatternPart::kPort), "");
    EXPECT_TRUE(pattern_matches(*pattern, "https://hub.example:443/x"));
    EXPECT_TRUE(pattern_matches(*pattern, "https://hub.example/"));
    EXPECT_FALSE(pattern_matches(*pattern, "https://hub.example:8443/"));
  }
}

TEST(UrlPattern, FixedPartsAreCanonicalised) {
  // Parsed URLs hold a lowercase host and an encoded path. The fixed text of a pattern must go
  // through the same conversion, or "a b" could never equal the "a%20b" of a URL.
  auto pattern = UrlPattern::parse("https://EXAMPLE.com/a b/*");
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern->pattern_string(UrlPatternPart::kHostname), "example.com");
  EXPECT_EQ(pattern->pattern_string(UrlPatternPart::kPathname), "/a%20b/*");
  EXPECT_TRUE(pattern_matches(*pattern, "https://example.com/a%20b/c"));
  EXPECT_FALSE(pattern_matches(*pattern, "https://example.com/a%20c/c"));
}

TEST(UrlPattern, WildcardsInsideComponents) {
  // A wildcard crosses separators: the first takes "a.b" and the second "x/y". The fixed text
  // around it must still be there, so example.com fails for lack of the dot before it, and
  // "y.pdf.txt" fails because ".pdf" has to end the path.
  auto pattern = UrlPattern::parse("https://*.example.com/docs/*.pdf");
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern_matches(*pattern, "https://a.b.example.com/docs/x/y.pdf"));
  EXPECT_FALSE(pattern_matches(*pattern, "https://example.com/docs/y.pdf"));
  EXPECT_FALSE(pattern_matches(*pattern, "https://a.example.com/docs/y.pdf.txt"));
}

TEST(UrlPattern, UnsupportedSyntaxIsRefusedWithAClearError) {
  // The second string must occur in the error text, so rewording a message in the parser means
  // changing it here too. In "**" the first star is the wildcard and the second is read as its
  // modifier.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/:id", "named groups"},
      {"https://example.com/(\\d+)", "regular expression groups"},
      {"https://example.com/{a}?", "modifiers"},
      {"https://example.com/{a{*}}", "nested groups"},
      {"https://example.com/*?", "modifiers"},
      {"https://example.com/*+", "modifiers"},
      {"https://example.com/**", "modifiers"},
  };
  for (const auto& [text, what] : cases) {
    auto pattern = UrlPattern::parse(text);
    ASSERT_FALSE(pattern.ok()) << text;
    EXPECT_NE(pattern.error().text().find(what), std::string::npos) << pattern.error().text();
  }
}

TEST(UrlPattern, GroupsWithoutModifiersAndTheFullWildcardRegexp) {
  // Braces without a modifier only group fixed text, and "(.*)" means the same as "*".
  auto pattern = UrlPattern::parse("https://example.com/{docs/}(.*){.pdf}");
  ASSERT_TRUE(pattern.ok()) << pattern.error().text();
  // The "/" before the wildcard is fixed text here, which the braces keep apart.
  EXPECT_EQ(pattern->pattern_string(UrlPatternPart::kPathname), "/docs/{*}.pdf");
  EXPECT_TRUE(pattern_matches(*pattern, "https://example.com/docs/a/b.pdf"));
  EXPECT_FALSE(pattern_matches(*pattern, "https://example.com/docs/a/b.pdfx"));
}

TEST(UrlPattern, RelativePatternNeedsABase) {
  EXPECT_FALSE(UrlPattern::parse("/api/*").ok());
  // The base supplies scheme and host. Its path /app/ is not used, because the pattern's path
  // starts with a slash.
  auto pattern = UrlPattern::parse("/api/*", "https://hub.example/app/");
  ASSERT_TRUE(pattern.ok()) << pattern.error().text();
  EXPECT_TRUE(pattern_matches(*pattern, "https://hub.example/api/v1"));
  EXPECT_FALSE(pattern_matches(*pattern, "https://other.example/api/v1"));
  EXPECT_FALSE(UrlPattern::parse("/api/*", "not a url").ok());
}

TEST(UrlPattern, InvalidFixedPartsAreErrors) {
  // The three texts have a space in the host, a port above 65535 and a scheme that starts with a
  // digit.
  for (const char* text : {"https://exa mple.com/*", "https://example.com:99999/*", "1http://x/"}) {
    EXPECT_FALSE(UrlPattern::parse(text).ok()) << text;
  }
}

}  // namespace
}  // namespace kelvo
