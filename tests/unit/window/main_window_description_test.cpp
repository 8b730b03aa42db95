/*
 * Turns a configuration into the description of the main window and checks which values come from
 * the entry labelled main and which the shell adds, such as the window class and the title bar
 * script. No window is made, as the result is a plain value or an error. How page addresses are
 * placed on the local origin is checked at the end.
 */
#include "window/main_window_description.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// The sizes and colour channels all differ, so two values that were swapped show up in the
// comparisons.
ShellConfig config_with_entry() {
  ShellConfig config;
  config.version = *SemVer::parse("0.2.11");
  WindowConfig entry;
  entry.label = "main";
  entry.url = "index.html";
  entry.title = "Kelvo Hub";
  entry.geometry.width = 1500;
  entry.geometry.height = 950;
  entry.geometry.min_width = 900;
  entry.geometry.min_height = 560;
  entry.geometry.center = true;
  entry.decorations = false;
  entry.background_color = {0x3B, 0x4A, 0x2E, 0xFF};
  config.windows.push_back(entry);
  // Two pixels by one at four bytes each need the eight bytes given here.
  config.window_icon = {2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  return config;
}

TEST(MainWindowDescription, MissingEntryFailsWithTheWindowMessage) {
  ShellConfig config;
  auto spec = main_window_description(config);
  ASSERT_FALSE(spec.ok());
  EXPECT_TRUE(spec.error().text().starts_with("Fenster main in ")) << spec.error().text();
}

TEST(MainWindowDescription, EntryPlusWhatTheShellSetsInCode) {
  ShellConfig config = config_with_entry();
  config.devtools_allowed = true;
  auto spec = main_window_description(config);
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(spec->label, "main");
  EXPECT_EQ(spec->title, "Kelvo Hub");
  EXPECT_EQ(spec->url, "app://localhost/index.html");
  EXPECT_EQ(spec->geometry.width, 1500);
  EXPECT_EQ(spec->geometry.height, 950);
  EXPECT_EQ(spec->geometry.min_width, 900);
  EXPECT_EQ(spec->geometry.min_height, 560);
  EXPECT_TRUE(spec->geometry.center);
  EXPECT_FALSE(spec->decorations);
  EXPECT_EQ(spec->background.r, 0x3B);
  EXPECT_EQ(spec->background.g, 0x4A);
  EXPECT_EQ(spec->background.b, 0x2E);
  // The installers of every version find a running program by this class.
  EXPECT_EQ(spec->window_class, L"KelvoHubWindow");
  // Only the parsed version is set in this configuration, not version_text, so the suffix has to
  // come from the former.
  EXPECT_TRUE(spec->user_agent.ends_with(" KelvoHub/0.2.11")) << spec->user_agent;
  EXPECT_TRUE(spec->devtools);
  EXPECT_FALSE(spec->zoom_hotkeys);
  // The bridge and the hub hint are not here yet; they join this script when MainWindow creates
  // the window.
  ASSERT_EQ(spec->init_scripts.size(), 1u);
  EXPECT_EQ(spec->init_scripts[0].source, TITLE_BAR_SCRIPT);
  EXPECT_EQ(spec->init_scripts[0].frames, ScriptFrames::top_frame);
  ASSERT_TRUE(spec->icon.has_value());
  EXPECT_EQ(spec->icon->width, 2u);
  EXPECT_EQ(spec->icon->rgba.size(), 8u);
}

TEST(MainWindowDescription, DevtoolsOnlyWhenTheBuildAllowsThem) {
  auto spec = main_window_description(config_with_entry());
  ASSERT_TRUE(spec.ok());
  EXPECT_FALSE(spec->devtools);
}

TEST(LocalPageUrl, RelativePagesLieOnTheLocalOrigin) {
  EXPECT_EQ(local_page_url("index.html"), "app://localhost/index.html");
  // A leading slash is not doubled, an empty page gives the root, and a complete address passes
  // through unchanged.
  EXPECT_EQ(local_page_url("/index.html"), "app://localhost/index.html");
  EXPECT_EQ(local_page_url(""), "app://localhost/");
  EXPECT_EQ(local_page_url("app://localhost/?fehler"), "app://localhost/?fehler");
}

}  // namespace
}  // namespace kelvo
