/*
 * Checks which browser action follows from a key chord, an extra mouse button or a key pressed in
 * the find field. The functions under test turn plain values into an action, so the tests open no
 * window. The main table tries its chords with the find bar closed and open; Escape is tested
 * apart because its result depends on that bar.
 */
#include "window/browser_keys.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Each modifier is looked up by its letter, so their order in held does not matter: "ca" and "ac"
// both give Ctrl and Alt. chord(Key::f3, "s") yields F3 with Shift alone set.
constexpr KeyChord chord(Key key, std::string_view held = "") {
  return {key, held.find('c') != std::string_view::npos, held.find('s') != std::string_view::npos,
          held.find('a') != std::string_view::npos, held.find('w') != std::string_view::npos};
}

// Held modifiers: c Ctrl, s Shift, a Alt, w Super.
TEST(BrowserKeys, ChordsAndWhatTheyDo) {
  struct Case {
    Key key;
    std::string_view held;
    BrowserAction expected;
  };
  // Modifiers must match exactly: Ctrl+F finds, but one more held key, as in "cs" or "ca", gives
  // none.
  const Case cases[] = {
      {Key::f, "c", BrowserAction::find},
      {Key::f, "cs", BrowserAction::none},
      {Key::f, "", BrowserAction::none},
      {Key::f, "ca", BrowserAction::none},
      {Key::f3, "", BrowserAction::find_next},
      {Key::f3, "s", BrowserAction::find_previous},
      {Key::f3, "c", BrowserAction::none},
      {Key::g, "c", BrowserAction::find_next},
      {Key::g, "cs", BrowserAction::find_previous},
      {Key::g, "cw", BrowserAction::none},
      {Key::g, "", BrowserAction::none},
      {Key::f5, "", BrowserAction::reload},
      {Key::f5, "s", BrowserAction::reload_bypassing_cache},
      {Key::f5, "a", BrowserAction::none},
      {Key::r, "c", BrowserAction::reload},
      {Key::r, "cs", BrowserAction::reload_bypassing_cache},
      {Key::r, "", BrowserAction::none},
      {Key::left, "a", BrowserAction::back},
      {Key::right, "a", BrowserAction::forward},
      {Key::left, "as", BrowserAction::none},
      {Key::left, "ca", BrowserAction::none},
      {Key::left, "", BrowserAction::none},
      {Key::p, "c", BrowserAction::print},
      {Key::p, "cs", BrowserAction::none},
      {Key::other, "c", BrowserAction::none},
      {Key::enter, "", BrowserAction::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key) << " with '" << c.held << "'");
    EXPECT_EQ(c.expected, browser_key_action(chord(c.key, c.held), false));
    // An open find bar changes nothing but Escape.
    EXPECT_EQ(c.expected, browser_key_action(chord(c.key, c.held), true));
  }
}

// Escape is the page's unless the find bar is open.
TEST(BrowserKeys, EscapeClosesOnlyAnOpenFindBar) {
  EXPECT_EQ(BrowserAction::close_find, browser_key_action(chord(Key::escape), true));
  EXPECT_EQ(BrowserAction::none, browser_key_action(chord(Key::escape), false));
  EXPECT_EQ(BrowserAction::none, browser_key_action(chord(Key::escape, "s"), true));
}

TEST(BrowserKeys, TheMousesExtraButtonsGoThroughTheHistory) {
  EXPECT_EQ(BrowserAction::back, pointer_button_action(PointerButton::back));
  EXPECT_EQ(BrowserAction::forward, pointer_button_action(PointerButton::forward));
  EXPECT_EQ(BrowserAction::none, pointer_button_action(PointerButton::other));
}

TEST(BrowserKeys, EnterInTheFindFieldGoesOnShiftEnterBack) {
  EXPECT_EQ(BrowserAction::find_next, find_field_key_action(chord(Key::enter)));
  EXPECT_EQ(BrowserAction::find_previous, find_field_key_action(chord(Key::enter, "s")));
  // Shift decides even with Ctrl held, whereas Ctrl without Shift gives none. F3 gives none here
  // although browser_key_action maps it to find_next.
  EXPECT_EQ(BrowserAction::find_previous, find_field_key_action(chord(Key::enter, "cs")));
  EXPECT_EQ(BrowserAction::none, find_field_key_action(chord(Key::enter, "c")));
  EXPECT_EQ(BrowserAction::none, find_field_key_action(chord(Key::f3)));
}

}  // namespace
}  // namespace kelvo
