#pragma once
// Whether the test runs under Wine. Wine differs from Windows in a few ways that the README's
// Windows section lists; a check that Wine cannot perform is skipped there, and only there, with
// the reason.

namespace kelvo::testing {

#ifdef _WIN32
bool under_wine();  // tests/win32/support/under_wine.cpp
#else
inline bool under_wine() {
  return false;
}
#endif

}  // namespace kelvo::testing
