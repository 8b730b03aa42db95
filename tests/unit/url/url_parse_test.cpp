// What the shared URL test data does not pin down: input bytes that are not UTF-8, failures as
// values, and origin comparison as the navigation policy and the page-load handler use it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/url.h"

namespace kelvo {
namespace {

// Each ill-formed piece becomes U+FFFD, which is EF BF BD in UTF-8, so %EF%BF%BD appears once per
// piece. The cut-off F0 9F 98 is one piece because it is a valid start of a longer sequence. ED A0
// 80 gives three, since A0 may not follow ED and each byte then stands alone.
TEST(UrlParse, InvalidUtf8BytesAreReadAsReplacementCharacters) {
  struct Case {
    std::string input;
    std::string href;  // empty: the parse fails
  };
  // The first literal is split after \xFF because a hex escape takes in every hex digit that
  // follows and would swallow the b.
  const Case cases[] = {
      {"https://example.com/a\xFF"
       "b",
       "https://example.com/a%EF%BF%BDb"},
      {"https://example.com/?q=\xC3", "https://example.com/?q=%EF%BF%BD"},
      {"https://example.com/#\xED\xA0\x80", "https://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://example.com/\xF0\x9F\x98", "https://example.com/%EF%BF%BD"},
      {"https://user\x80@example.com/", "https://user%EF%BF%BD@example.com/"},
      {"mailto:a\xC0\xAF@b", "mailto:a%EF%BF%BD%EF%BF%BD@b"},
      {"foo://h\xFE/", "foo://h%EF%BF%BD/"},
      // U+FFFD is not allowed in a domain, whether raw or percent-encoded.
      {"https://exa\xFFmple.com/", ""},
      {"https://exa%FFmple.com/", ""},
  };
  for (const auto& [input, href] : cases) {
    auto url = Url::parse(input);
    if (href.empty()) {
      EXPECT_FALSE(url.ok()) << input;
    } else {
      ASSERT_TRUE(url.ok()) << input << ": " << url.error().text();
      EXPECT_EQ(url->href(), href);
      // An href that has been serialized once must come out unchanged when it is parsed again.
      EXPECT_EQ(Url::parse(url->href())->href(), href) << "not stable when parsed again";
    }
  }
}

TEST(UrlParse, FailuresAreErrorValuesWithText) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal. Without it the last input would end at its NUL
  // byte and only repeat the empty case. 256 and 65536 are each one past the largest allowed
  // value.
  for (std::string_view input :
       {""sv, "   "sv, "http://"sv, "https://[::1"sv, "http://1.2.3.256/"sv, "http://a b/"sv,
        "https://x:65536/"sv, "//no-scheme"sv, "\x00\xFF"sv}) {
    auto url = Url::parse(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_FALSE(url.error().text().empty());
  }
}

TEST(UrlParse, RelativeReferencesResolveAgainstTheBase) {
  auto base = Url::parse("https://localhost:47443/app/index.html?x#y");
  ASSERT_TRUE(base.ok());
  // The last path segment, index.html, is dropped first and then ".." removes app, which leaves
  // /api/version.
  EXPECT_EQ(Url::parse("../api/version", &*base)->href(), "https://localhost:47443/api/version");
  // A reference with only a query keeps the path of the base but loses the base's fragment.
  EXPECT_EQ(Url::parse("?fehler", &*base)->href(), "https://localhost:47443/app/index.html?fehler");
  // The scheme comes from the base, and 443 vanishes because it is the default port of https.
  EXPECT_EQ(Url::parse("//other.example:443", &*base)->href(), "https://other.example/");
}

Origin origin_of(const char* input) {
  // ASSERT_TRUE needs a void function, so a failed parse is recorded here and the caller goes on
  // with a default Origin.
  auto url = Url::parse(input);
  EXPECT_TRUE(url.ok()) << input;
  return url ? url->origin() : Origin{};
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPortWithDefaults) {
  const Origin hub = origin_of("https://localhost:47443");
  EXPECT_TRUE(hub.same_origin(origin_of("https://LOCALHOST:47443/any/path?q#f")));
  // A blob URL takes its origin from the URL inside its path.
  EXPECT_TRUE(hub.same_origin(origin_of("blob:https://localhost:47443/0b6f-42")));
  EXPECT_FALSE(hub.same_origin(origin_of("http://localhost:47443/")));
  EXPECT_FALSE(hub.same_origin(origin_of("https://localhost:47444/")));
  EXPECT_FALSE(hub.same_origin(origin_of("https://127.0.0.1:47443/")));
  EXPECT_TRUE(origin_of("https://hub.example").same_origin(origin_of("https://hub.example:443/")));
  EXPECT_EQ(origin_of("https://hub.example:443/x").serialize(), "https://hub.example");
  EXPECT_EQ(hub.serialize(), "https://localhost:47443");
}

TEST(UrlOrigin, OpaqueOriginsAreNeverTheSame) {
  for (const char* input : {"file:///C:/x", "data:text/html,hi", "about:blank", "app://localhost/",
                            "blob:file:///x", "blob:data:text/plain,x", "blob:not a url"}) {
    const Origin origin = origin_of(input);
    EXPECT_TRUE(origin.opaque) << input;
    // An opaque origin does not even equal itself, so comparing the serialized "null" strings
    // would give the wrong answer.
    EXPECT_FALSE(origin.same_origin(origin)) << input;
    EXPECT_EQ(origin.serialize(), "null");
  }
}

}  // namespace
}  // namespace kelvo
