#pragma once
// The window class of the program's main window on Windows. The installers look for it to ask a
// running program to close, so it stays the same from version to version.

namespace kelvo {

inline constexpr wchar_t kMainWindowClass[] = L"KelvoHubWindow";

}  // namespace kelvo
