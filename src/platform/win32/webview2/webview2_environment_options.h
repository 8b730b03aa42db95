#pragma once
// The options the program hands to the loader when it creates the WebView2 environment.

#include <string>

#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo::webview2 {

struct EnvironmentOptionValues {
  std::wstring additional_browser_arguments;
  std::wstring language;  // empty: the system's language
  // The oldest runtime version the program can work with; empty: any.
  std::wstring target_compatible_browser_version;
  bool allow_single_sign_on_using_os_primary_account = false;
};

// The engine's start arguments when the program names none: the engine's own pop-up UI, PDF
// viewer pop-ups and SmartScreen checks stay off.
inline constexpr wchar_t kDefaultBrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// A new options object holding `values`; the engine may read and change them.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values);

}  // namespace kelvo::webview2
