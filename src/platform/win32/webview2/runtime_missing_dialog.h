#pragma once
// The error task dialog for a missing WebView2 runtime. Needs version 6 of the common controls
// (the program's manifest asks for it).

#include <windows.h>

#include "platform/win32/webview2/runtime_missing.h"

namespace kelvo::webview2 {

// Shows `notice` with one OK button and an error icon, owned by `owner` (may be null), and waits
// until the user closes it. The link opens in the system's browser. False when the dialog could
// not be shown.
bool show_runtime_missing_dialog(const RuntimeMissingNotice& notice, HWND owner = nullptr);

}  // namespace kelvo::webview2
