#include "window/status_display.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace kelvo {
namespace {

TEST(StatusDisplay, ScriptsCallThePageFunctionsWithAJsonString) {
  const struct {
    const char* text;
    const char* expected_text_script;
  } cases[] = {
      {"Der Hub ist gerade nicht erreichbar.",
       R"(hubText("Der Hub ist gerade nicht erreichbar."))"},
      {"a \"quoted\" \\ back", R"(hubText("a \"quoted\" \\ back"))"},
      {"line\nbreak\ttab", R"(hubText("line\nbreak\ttab"))"},
      {"Update auf Version 0.2.12 wird geladen … 35 %, prüfen",
       "hubText(\"Update auf Version 0.2.12 wird geladen … 35 %, prüfen\")"},
      {"\x01 and /", R"(hubText("\u0001 and /"))"},
      {"", R"(hubText(""))"},
  };
  for (const auto& c : cases) EXPECT_EQ(hub_text_script(c.text), c.expected_text_script);
  EXPECT_EQ(hub_fehler_script("Der Hub ist gerade nicht erreichbar."),
            R"(hubFehler("Der Hub ist gerade nicht erreichbar."))");
}

TEST(StatusDisplay, HandsTheScriptsToTheWindowInCallOrder) {
  test::FakeWindow window("main");
  hub_text(window, "eins");
  hub_fehler(window, "zwei");
  hub_text(window, "drei");
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{R"(eval hubText("eins"))", R"(eval hubFehler("zwei"))",
                                      R"(eval hubText("drei"))"}));
}

}  // namespace
}  // namespace kelvo
