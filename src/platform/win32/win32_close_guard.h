#pragma once
// Closing the window asks the page first, so that a beforeunload guard can keep unsaved changes;
// the core's `CloseGuard` decides every step, this file carries them out with WebView2. WebView2
// has no call that asks a page whether it may close, but a navigation asks it: the page is sent
// towards an address that is never loaded, the engine asks the page's guard first and starts the
// navigation only once the page lets go, and that start is the page's agreement. The engine's own
// dialogs are off (win32_script_dialogs.h), so the guard's question is the core's.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/web_features.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

class Win32CloseGuard {
 public:
  // Main thread. `features` may be null: the window then closes at once. `leave_address` is
  // where the page is sent to be asked; `close_window` closes the window again.
  Win32CloseGuard(const std::shared_ptr<WebFeatures>& features, std::shared_ptr<EventLoop> loop,
                  std::string leave_address, std::function<void()> close_window);
  ~Win32CloseGuard();
  Win32CloseGuard(const Win32CloseGuard&) = delete;
  Win32CloseGuard& operator=(const Win32CloseGuard&) = delete;

  // The user asked to close the window: true when it may close now. Otherwise `web_view`'s page
  // may have been asked, and the window is closed again once the guard says so. Without a page
  // (null) there is nothing to ask.
  bool may_close(webview2::ICoreWebView2* web_view, HWND owner);
  // NavigationStarting: true for the guard's own navigation, which the caller cancels; the page
  // has agreed.
  bool takes_navigation(const std::string& uri);
  // ScriptDialogOpening: true when the guard takes it, which it does while it asks: the page's
  // beforeunload question, in the guard's words; any other dialog of that moment is dismissed.
  bool on_script_dialog(webview2::ICoreWebView2ScriptDialogOpeningEventArgs* args);
  // The page went away with its engine: it can no longer keep the window.
  void page_gone();

 private:
  static void CALLBACK on_answer_time_over(HWND, UINT, UINT_PTR timer, DWORD);
  void follow(CloseGuard::Then then);
  void stop_asking();

  std::unique_ptr<CloseGuard> guard_;
  std::shared_ptr<EventLoop> loop_;
  std::string leave_address_;
  std::function<void()> close_window_;
  ComPtr<webview2::ICoreWebView2> asked_;  // the web view whose page is asked, while it is
  HWND owner_ = nullptr;
  bool timer_running_ = false;
  // Questions shown later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
