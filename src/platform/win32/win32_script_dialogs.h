#pragma once
// A page's dialogs (alert, confirm, prompt, and a page's own leave question) in the window's own
// dialog instead of the engine's: the engine tells its host nothing of a dialog it shows itself,
// and while one is open the page's script, and with it the page's title bar, is stopped. The
// window's dialog is modeless, and a strip over the title bar answers for the bar until it ends.
// The engine's own dialogs are off from the web view's start; this is the one place that says so.

#include <windows.h>

#include <memory>

#include "platform/web_features.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"
#include "platform/win32/win32_dialog_title_bar.h"
#include "platform/win32/win32_page_dialog.h"

namespace kelvo {

class Win32ScriptDialogs {
 public:
  // Main thread. `features` may be null: the engine then keeps its own dialogs.
  Win32ScriptDialogs(std::shared_ptr<WebFeatures> features, HWND owner,
                     Win32DialogTitleBar::Window window);
  ~Win32ScriptDialogs();
  Win32ScriptDialogs(const Win32ScriptDialogs&) = delete;
  Win32ScriptDialogs& operator=(const Win32ScriptDialogs&) = delete;

  // A new web view's settings: every dialog of its pages comes to ScriptDialogOpening.
  void take_dialogs(webview2::ICoreWebView2* web_view);
  // ScriptDialogOpening that the close guard left: shown in the window's own dialog and answered
  // once the user has. A dialog while another is open is refused: the page waits for one at once.
  void on_script_dialog(webview2::ICoreWebView2ScriptDialogOpeningEventArgs* args);
  // The open dialog, if any, is answered as refused: the window closes or the page went away.
  void dismiss();
  void place(const RECT& client);

 private:
  void answered(bool accepted, const std::string& text);

  std::shared_ptr<WebFeatures> features_;
  HWND owner_;
  Win32DialogTitleBar title_bar_;
  std::unique_ptr<Win32PageDialog> dialog_;
  ComPtr<webview2::ICoreWebView2ScriptDialogOpeningEventArgs> args_;
  ComPtr<webview2::ICoreWebView2Deferral> deferral_;
  bool wants_text_ = false;
};

}  // namespace kelvo
