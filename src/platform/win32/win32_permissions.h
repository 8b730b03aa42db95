#pragma once
// A page's permission requests (notifications, the clipboard, the place, the camera, the
// microphone, ...) decided by the core's `WebFeatures` instead of the engine's own prompt. The
// core answers at once or with a question; this file carries the answer out with WebView2 and
// shows the question as the window's task dialog.

#include <windows.h>

#include <memory>

#include "platform/event_loop.h"
#include "platform/web_features.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

// The engine's kind in the core's terms; what the core has no name for is `other`.
PermissionKind permission_kind_of(webview2::COREWEBVIEW2_PERMISSION_KIND kind);

// Who asks, in the core's terms: the page's committed address, and the origin of the content the
// engine names as the one asking (`request_uri`; "null" when it names none the core can read).
PermissionRequester permission_requester(const std::string& page_url,
                                         const std::string& request_uri);

class Win32Permissions {
 public:
  // Main thread. Without `features` (null) the engine's own rules stay.
  Win32Permissions(std::shared_ptr<WebFeatures> features, std::shared_ptr<EventLoop> loop);
  Win32Permissions(const Win32Permissions&) = delete;
  Win32Permissions& operator=(const Win32Permissions&) = delete;

  // PermissionRequested of `web_view`, whose window `owner` carries the question.
  void on_request(webview2::ICoreWebView2* web_view,
                  webview2::ICoreWebView2PermissionRequestedEventArgs* args, HWND owner);

 private:
  std::shared_ptr<WebFeatures> features_;
  std::shared_ptr<EventLoop> loop_;
  // Questions shown later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
