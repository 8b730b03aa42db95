#include "window/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class RecordingDesktop : public Desktop {
 public:
  void open_uri(const std::string& uri) override { opened.push_back(uri); }
  std::vector<std::string> opened;
};

constexpr const char* kHub = "https://hub.example.de";

struct Case {
  const char* url;
  bool allowed;
  const char* handed_over;  // nullptr: nothing opened
};

TEST(AllowNavigation, LocalAndHubStayEverythingElseIsRefused) {
  const Case cases[] = {
      // The shell's own pages, under both spellings of the local origin.
      {"app://localhost/", true, nullptr},
      {"app://localhost/index.html", true, nullptr},
      {"app://localhost/?fehler", true, nullptr},
      {"http://app.localhost/?fehler", true, nullptr},
      {"http://APP.localhost/index.html", true, nullptr},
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
  for (const Case& c : cases) {
    RecordingDesktop desktop;
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(allow_navigation(*url, kHub, desktop), c.allowed) << c.url;
    if (c.handed_over) {
      EXPECT_EQ(desktop.opened, std::vector<std::string>{c.handed_over}) << c.url;
    } else {
      EXPECT_TRUE(desktop.opened.empty()) << c.url;
    }
  }
}

TEST(AllowNavigation, UnparsableHubUrlLetsOnlyLocalPagesIn) {
  RecordingDesktop desktop;
  auto hub_page = Url::parse("https://hub.example.de/");
  auto local = Url::parse("app://localhost/");
  ASSERT_TRUE(hub_page.ok() && local.ok());
  EXPECT_FALSE(allow_navigation(*hub_page, "not a url", desktop));
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://hub.example.de/"});
  EXPECT_TRUE(allow_navigation(*local, "not a url", desktop));
}

TEST(AllowNavigation, TextThatIsNoUrlIsAllowedWithoutJudging) {
  RecordingDesktop desktop;
  EXPECT_TRUE(allow_navigation_text("no scheme at all", kHub, desktop));
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_FALSE(allow_navigation_text("https://example.org/", kHub, desktop));
  EXPECT_EQ(desktop.opened.size(), 1u);
}

TEST(IsLocalUrl, SchemeOrExactHost) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"app://localhost/", true},
      {"app://anything/x", true},
      {"http://app.localhost/", true},
      {"https://app.localhost:8080/", true},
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
