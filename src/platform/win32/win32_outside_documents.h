#pragma once
// A top-level document the window would show in place of the page though it is no page (a PDF,
// which WebView2 shows in its own viewer, without the title bar): saved as a download and handed
// to the system, and the page stays. WebView2 names a response's type to its host only after the
// document has replaced the page, so the response is held where the engine's DevTools protocol
// holds it (the Fetch domain, at its response stage), before the engine shows it.

#include <windows.h>

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/desktop.h"
#include "platform/web_features.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

class Win32OutsideDocuments final : public std::enable_shared_from_this<Win32OutsideDocuments> {
 public:
  Win32OutsideDocuments(std::shared_ptr<WebFeatures> features, Desktop& desktop);

  // Main thread, once for each new web view: from then on every document's response is held
  // until it is let through or taken. An engine that refuses the protocol keeps its own viewer.
  void attach(webview2::ICoreWebView2* web_view);
  // The web view is going: nothing more is asked of it.
  void detach();

 private:
  void on_paused(const std::string& parameters);
  void decide(const nlohmann::json& paused);
  void take(const std::string& request_id, std::string media_type, std::string suggested_name);
  void call(const char* method, const std::string& parameters,
            std::function<void(bool ok, const std::string& result)> done = nullptr);
  void let_through(const std::string& request_id);

  std::shared_ptr<WebFeatures> features_;
  Desktop& desktop_;
  ComPtr<webview2::ICoreWebView2> web_view_;
  ComPtr<webview2::ICoreWebView2DevToolsProtocolEventReceiver> receiver_;
  EventRegistrationToken token_{};
  std::string top_frame_;  // the page's own frame, the one whose documents replace the page
};

}  // namespace kelvo
