/*
 * Checks the text of the script that has the loading page connect to the hub early, without
 * running it. The script is made from the page's address, which it compares with location.href,
 * and from the hub's address, of which only the origin is used.
 */
#include "window/hub_preconnect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kLoadingPage = "app://localhost/index.html";

TEST(HubPreconnect, HintsTheHubsOriginOnTheLoadingPageOnly) {
  struct Case {
    const char* hub;
    const char* origin;  // as the hint names it
  };
  // Path, query and fragment are dropped and the host becomes lower case. Port 443 goes because it
  // is the default for https, while 47443 stays.
  const Case cases[] = {
      {"https://hub.example.de", R"("https://hub.example.de")"},
      {"https://hub.example.de/app/start?x=1#top", R"("https://hub.example.de")"},
      {"https://localhost:47443/", R"("https://localhost:47443")"},
      {"https://Hub.Example.DE:443/", R"("https://hub.example.de")"},
  };
  for (const Case& c : cases) {
    const auto script = hub_preconnect_script(kLoadingPage, c.hub);
    ASSERT_TRUE(script.ok()) << c.hub << ": " << script.error().text();
    EXPECT_EQ(script->frames, ScriptFrames::top_frame);
    EXPECT_THAT(script->source, HasSubstr(std::string("link.href = ") + c.origin + ";")) << c.hub;
    EXPECT_THAT(script->source, HasSubstr(R"(location.href !== "app://localhost/index.html")"));
    EXPECT_THAT(script->source, HasSubstr("link.rel = 'preconnect'"));
  }
}

TEST(HubPreconnect, QuotesThePageAddressAsAStringLiteral) {
  const auto script = hub_preconnect_script(R"(app://localhost/a"b\c.html)", "https://hub.example");
  ASSERT_TRUE(script.ok());
  EXPECT_THAT(script->source, HasSubstr(R"("app://localhost/a\"b\\c.html")"));
  // In the escaped text a backslash stands between the a and the quote, so finding the raw form
  // would mean that the literal ends early.
  EXPECT_THAT(script->source, Not(HasSubstr(R"(a"b)")));
}

TEST(HubPreconnect, NoHintWithoutAHubOrigin) {
  for (const char* hub : {"", "not a url", "data:text/plain,hub"})
    EXPECT_FALSE(hub_preconnect_script(kLoadingPage, hub).ok()) << hub;
}

}  // namespace
}  // namespace kelvo
