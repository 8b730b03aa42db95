#pragma once
// Whether the WebView2 Evergreen runtime is installed, by the version that Microsoft's updater
// records for it ("pv" under EdgeUpdate\Clients\{F3017226-…}): per machine in the 32-bit view of
// HKLM, per user in HKCU. A missing, empty or 0.0.0.0 version counts as no runtime.

#include <windows.h>

#include <string>

namespace kelvo::installer {

bool webview2_runtime_installed();

// Runs Microsoft's Evergreen bootstrapper silently for the current user and waits for it (at most
// `timeout_ms`); then looks again. False when it could not be started or the runtime is still
// missing.
bool install_webview2_runtime(const std::wstring& bootstrapper, DWORD timeout_ms);

}  // namespace kelvo::installer
