#pragma once
// The web view's downloads carried out with WebView2: every download the engine starts goes
// through the core's `DownloadJob`, which says where it is written and what becomes of it at its
// end; the engine's own download UI stays shut.

#include <windows.h>

#include <map>
#include <memory>

#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/web_features.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

class Win32Downloads {
 public:
  // Main thread. `features` may be null: the engine's defaults then stay.
  Win32Downloads(std::shared_ptr<WebFeatures> features, std::shared_ptr<EventLoop> loop,
                 Desktop& desktop);
  // Downloads still running are cancelled, and their jobs leave nothing behind.
  ~Win32Downloads();
  Win32Downloads(const Win32Downloads&) = delete;
  Win32Downloads& operator=(const Win32Downloads&) = delete;

  // Takes the downloads of `web_view` from now on; a runtime without DownloadStarting keeps its
  // own.
  void watch(webview2::ICoreWebView2* web_view);
  // The engine is gone: its downloads with it.
  void drop_all();

 private:
  struct Transfer {
    ComPtr<webview2::ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken state_token{};
    std::unique_ptr<DownloadJob> job;
  };

  void on_download_starting(webview2::ICoreWebView2DownloadStartingEventArgs* args);
  void on_state_changed(webview2::ICoreWebView2DownloadOperation* operation);

  std::shared_ptr<WebFeatures> features_;
  std::shared_ptr<EventLoop> loop_;
  Desktop& desktop_;
  std::map<webview2::ICoreWebView2DownloadOperation*, Transfer> transfers_;
  // The engine's handlers hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
