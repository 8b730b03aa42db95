#pragma once
// What the user is told when the web engine cannot start for want of a part the program does not
// carry itself (WebView2's runtime, installed apart, or its loader beside the program).

#include "platform/platform.h"

namespace kelvo {

inline constexpr char kRuntimeDownloadPage[] =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The runtime is missing: where to get it.
UserNotice runtime_missing_notice();
// The loader is missing: the runtime's download page would not help, the program's own file is
// gone.
UserNotice loader_missing_notice();

}  // namespace kelvo
