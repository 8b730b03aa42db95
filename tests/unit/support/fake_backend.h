#pragma once
// The backend a test links in place of the GTK one: create_platform gives a FakePlatform that
// writes what happens to standard error ("claim <id>", "scheme <name>", "window <label>",
// "claim released"), so that a test can follow the real program's assembly from outside.

namespace kelvo::test {

struct FakeBackend {
  bool no_display = false;    // create_platform fails as without a display
  bool later_start = false;   // another instance runs
  bool fail_windows = false;  // no window can be built
  // When the loop has nothing left to do, the user closes every window.
};

// Set before the program runs.
FakeBackend& fake_backend();

}  // namespace kelvo::test
