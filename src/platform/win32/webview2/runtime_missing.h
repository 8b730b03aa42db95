#pragma once
// The missing WebView2 runtime: when a failed start counts as it, and what the user is told.

#include <string>

#include "platform/win32/webview2/webview2_loader.h"

namespace kelvo::webview2 {

inline constexpr char kRuntimeDownloadPage[] =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// A loader that is not beside the program, or a loader that finds no runtime (its entry point
// failing with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)). Any other failure is not.
bool runtime_is_missing(const StartFailure& failure);

struct RuntimeMissingNotice {
  std::wstring title;
  // With the download page as a link (<a href="...">...</a>), as a task dialog shows it.
  std::wstring text;
  std::string link;
};

RuntimeMissingNotice runtime_missing_notice();

}  // namespace kelvo::webview2
