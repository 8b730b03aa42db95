#include "window/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace kelvo {
namespace {

using test::RecordingDesktop;

// What the window does with an address: the policy decides, the backend carries it out.
bool shown(const NavigationPolicy& policy, const Url& url, Desktop& desktop) {
  return carry_out(policy.allow_navigation(url), url.href(), desktop);
}

constexpr const char* kHub = "https://hub.example.de";

struct Case {
  const char* url;
  bool allowed;
  const char* handed_over;  // nullptr: nothing opened
};

const Case kCases[] = {
    // The shell's own pages, under both spellings of the local origin.
    {"app://localhost/", true, nullptr},
    {"app://localhost/index.html", true, nullptr},
    {"app://localhost/?fehler", true, nullptr},
    {"http://app.localhost/?fehler", true, nullptr},
    {"http://APP.localhost/index.html", true, nullptr},
    {"http://app.localhost:80/", true, nullptr},
    // The same host under another scheme or port is whatever serves it there, not the shell.
    {"http://app.localhost:8080/", false, "http://app.localhost:8080/"},
    {"https://app.localhost/", false, "https://app.localhost/"},
    // The hub's origin, with any path, query or fragment and its default port written out.
    {"https://hub.example.de/", true, nullptr},
    {"https://hub.example.de:443/a/b?c=d#e", true, nullptr},
    {"https://HUB.example.de/x", true, nullptr},
    {"blob:https://hub.example.de/6c8a1e36-3f6c-4a7e-9d8f-000000000001", true, nullptr},
    // Same host, other scheme or port; other hosts: to the desktop.
    {"http://hub.example.de/", false, "http://hub.example.de/"},
    {"https://hub.example.de:8443/", false, "https://hub.example.de:8443/"},
    {"https://sub.hub.example.de/", false, "https://sub.hub.example.de/"},
    {"https://example.org/page?q=1#top", false, "https://example.org/page?q=1#top"},
    {"mailto:info@kelvo.de", false, "mailto:info@kelvo.de"},
    // Other schemes: refused, nothing opened.
    {"about:blank", false, nullptr},
    {"file:///etc/passwd", false, nullptr},
    {"ftp://example.org/file", false, nullptr},
    {"tel:+49301234567", false, nullptr},
    {"data:text/html,hi", false, nullptr},
    {"ws://hub.example.de/socket", false, nullptr},
    {"blob:https://example.org/6c8a1e36-3f6c-4a7e-9d8f-000000000001", false, nullptr},
    {"javascript:alert(1)", false, nullptr},
};

TEST(AllowNavigation, LocalAndHubStayEverythingElseIsRefused) {
  const NavigationPolicy policy(kHub);
  for (const Case& c : kCases) {
    RecordingDesktop desktop;
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    const NavigationDecision decision = policy.allow_navigation(*url);
    EXPECT_EQ(decision, c.allowed       ? NavigationDecision::show
                        : c.handed_over ? NavigationDecision::hand_to_system
                                        : NavigationDecision::refuse)
        << c.url;
    EXPECT_EQ(shown(policy, *url, desktop), c.allowed) << c.url;
    if (c.handed_over) {
      EXPECT_EQ(desktop.opened, std::vector<std::string>{c.handed_over}) << c.url;
    } else {
      EXPECT_TRUE(desktop.opened.empty()) << c.url;
    }
  }
}

// The Linux web process stops top-level requests with these origins before they leave; for
// every web address it must agree with the decision, or a click is lost or a foreign request
// goes out.
TEST(AllowNavigation, ShownWebOriginsAreExactlyTheShownWebAddresses) {
  for (const char* hub : {kHub, "https://localhost:47443", "https://[::1]:8443", "not a url"}) {
    const NavigationPolicy policy(hub);
    const OriginSet web = policy.shown_web_origins();
    std::vector<std::string> urls = {"https://localhost:47443/x", "https://localhost/",
                                     "https://[::1]:8443/",       "http://[::1]:8443/",
                                     "https://LOCALHOST:47443/",  "https://local%68ost:47443/"};
    for (const Case& c : kCases) urls.emplace_back(c.url);
    for (const std::string& text : urls) {
      auto url = Url::parse(text);
      ASSERT_TRUE(url.ok()) << text;
      if (url->scheme() != "http" && url->scheme() != "https") continue;
      EXPECT_EQ(web.contains(*url), policy.allow_navigation(*url) == NavigationDecision::show)
          << hub << " " << text;
    }
  }
}

TEST(AllowNavigation, UnparsableHubUrlLetsOnlyLocalPagesIn) {
  const NavigationPolicy policy("not a url");
  RecordingDesktop desktop;
  auto hub_page = Url::parse("https://hub.example.de/");
  auto local = Url::parse("app://localhost/");
  ASSERT_TRUE(hub_page.ok() && local.ok());
  EXPECT_FALSE(shown(policy, *hub_page, desktop));
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://hub.example.de/"});
  EXPECT_TRUE(shown(policy, *local, desktop));
  EXPECT_FALSE(policy.is_hub_origin(*hub_page));
}

TEST(AllowNavigation, TextThatIsNoUrlIsAllowedWithoutJudging) {
  const NavigationPolicy policy(kHub);
  EXPECT_EQ(policy.allow_navigation("no scheme at all"), NavigationDecision::show);
  EXPECT_EQ(policy.allow_navigation("https://example.org/"), NavigationDecision::hand_to_system);
}

TEST(IsLocalUrl, SchemeOrExactOrigin) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"app://localhost/", true},
      {"app://anything/x", true},
      {"http://app.localhost/", true},
      {"http://app.localhost:80/", true},
      {"http://app.localhost:8080/", false},
      {"https://app.localhost:8080/", false},
      {"https://app.localhost/", false},
      {"http://app.localhost.evil.example/", false},
      {"http://xapp.localhost/", false},
      {"http://localhost/", false},
      {"ipc://localhost/x", false},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(is_local_url(*url), c.local) << c.url;
  }
}

}  // namespace
}  // namespace kelvo
