#include <gtest/gtest.h>

#include <string>

#include "base/semver.h"
#include "window/main_window_description.h"
#include "window/title_bar.h"

namespace kelvo {
namespace {

// The title bar script as the page must receive it, byte for byte, written out with escapes
// so that it does not share its spelling with the program's raw string.
const std::string kExpectedTitleBarScript =
    "(() => {\n"
    "  const setzen = () => {\n"
    "    if (window.top !== window) return;\n"
    "    if (location.protocol === 'chrome-error:') { location.replace('@ERROR_PAGE@'); "
    "return; }\n"
    "    if (document.querySelector('.titelleiste') || !document.body) return;\n"
    "    const f = (c) => window.__SHELL_INTERNALS__?.invoke('plugin:window|' + c, { label: 'main' "
    "}).catch(() => {});\n"
    "    const l = document.createElement('div');\n"
    "    l.className = 'titelleiste';\n"
    "    l.style.cssText = "
    "'position:fixed;top:0;left:0;right:0;height:32px;display:flex;justify-content:flex-end;"
    "background:#3B4A2E;z-index:2147483647;user-select:none';\n"
    "    for (const [c, t] of [['minimize', '\xE2"
    "\x80"
    "\x93"
    "'], ['toggle_maximize', '\xE2"
    "\x96"
    "\xA1"
    "'], ['close', '\xE2"
    "\x9C"
    "\x95"
    "']]) {\n"
    "      const b = document.createElement('button');\n"
    "      b.textContent = t; b.title = c;\n"
    "      b.style.cssText = 'width:46px;border:0;background:none;color:#EDE6D2;font:14px Segoe "
    "UI,sans-serif;cursor:default';\n"
    "      b.onclick = () => f(c);\n"
    "      l.appendChild(b);\n"
    "    }\n"
    "    l.onmousedown = (e) => { if (e.button === 0 && e.target === l) f(e.detail === 2 ? "
    "'toggle_maximize' : 'start_dragging'); };\n"
    "    document.body.appendChild(l);\n"
    "  };\n"
    "  addEventListener('load', () => setTimeout(setzen, 2000));\n"
    "})();";

// The error page is the local origin's: app://localhost on Linux, http://app.localhost on
// Windows.
TEST(TitleBarScript, IsExactlyTheInjectedTextWithThisSystemsErrorPage) {
#ifdef _WIN32
  const std::string error_page = "http://app.localhost/?fehler";
#else
  const std::string error_page = "app://localhost/?fehler";
#endif
  std::string expected = kExpectedTitleBarScript;
  expected.replace(expected.find("@ERROR_PAGE@"), 12, error_page);
  EXPECT_EQ(TITLE_BAR_SCRIPT, expected);
  EXPECT_EQ(TITLE_BAR_SCRIPT.size(), 1184u + error_page.size());
  EXPECT_NE(TITLE_BAR_SCRIPT.back(), '\n');
}

// Where the script draws its bar (32 px high, three 46 px buttons at the right end), which the
// window answers for while a page dialog is open.
TEST(TitleBarPart, MatchesTheDrawnBar) {
  const struct {
    double x, y, width;
    TitleBarPart part;
  } cases[] = {
      {0, 0, 1500, TitleBarPart::drag},
      {300, 16, 1500, TitleBarPart::drag},
      {1361.9, 31.9, 1500, TitleBarPart::drag},
      {1362, 0, 1500, TitleBarPart::minimize},
      {1407.9, 16, 1500, TitleBarPart::minimize},
      {1408, 16, 1500, TitleBarPart::toggle_maximize},
      {1454, 16, 1500, TitleBarPart::close},
      {1499.9, 31, 1500, TitleBarPart::close},
      {1919, 16, 1920, TitleBarPart::close},
      {1851, 16, 1920, TitleBarPart::toggle_maximize},
      // Outside the bar: below it, beyond the window's edges.
      {300, 32, 1500, TitleBarPart::none},
      {300, -1, 1500, TitleBarPart::none},
      {-1, 16, 1500, TitleBarPart::none},
      {1500, 16, 1500, TitleBarPart::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.part, title_bar_part(c.x, c.y, c.width)) << c.x << "," << c.y << " of " << c.width;
}

TEST(TitleBarPresses, TheFreePartMovesAndMaximisesButtonsActAsClicks) {
  using Part = TitleBarPart;
  EXPECT_TRUE(title_bar_pressed(Part::drag, false).arm_move);
  EXPECT_EQ(Part::none, title_bar_pressed(Part::drag, false).act);
  EXPECT_EQ(Part::toggle_maximize, title_bar_pressed(Part::drag, true).act);
  EXPECT_FALSE(title_bar_pressed(Part::drag, true).arm_move);
  for (Part button : {Part::minimize, Part::toggle_maximize, Part::close}) {
    // Nothing happens at the press, nor on a double click, only at the release over it.
    EXPECT_EQ(Part::none, title_bar_pressed(button, false).act);
    EXPECT_FALSE(title_bar_pressed(button, false).arm_move);
    EXPECT_EQ(Part::none, title_bar_pressed(button, true).act);
    EXPECT_EQ(button, title_bar_released(button, button).act);
    EXPECT_EQ(Part::none, title_bar_released(button, Part::drag).act);
    EXPECT_EQ(Part::none, title_bar_released(Part::drag, button).act);
  }
  EXPECT_EQ(Part::none, title_bar_released(Part::minimize, Part::close).act);
  EXPECT_EQ(Part::none, title_bar_released(Part::drag, Part::drag).act);
  EXPECT_EQ(Part::none, title_bar_released(Part::none, Part::none).act);
}

TEST(ShellUserAgent, FixedTextEndsInTheVersion) {
  auto version = SemVer::parse("0.2.11");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(shell_user_agent(*version),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 KelvoHub/0.2.11");
}

TEST(ShellUserAgent, VersionInItsUsualTextForm) {
  const struct {
    const char* version;
    const char* suffix;
  } cases[] = {
      {"1.0.0-beta.2", " KelvoHub/1.0.0-beta.2"},
      {"1.0.0+build.7", " KelvoHub/1.0.0+build.7"},
      {"10.20.30-rc.1+sha.5114f85", " KelvoHub/10.20.30-rc.1+sha.5114f85"},
  };
  for (const auto& c : cases) {
    auto version = SemVer::parse(c.version);
    ASSERT_TRUE(version.ok()) << c.version;
    std::string agent = shell_user_agent(*version);
    EXPECT_TRUE(agent.ends_with(c.suffix)) << agent;
  }
}

}  // namespace
}  // namespace kelvo
