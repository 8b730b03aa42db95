/*
 * Shows the notice with TaskDialogIndirect, which returns after the dialog has closed. A pointer
 * to the caller's notice travels through lpCallbackData to on_notification, so the notice must
 * live as long as the call.
 */
#include "platform/win32/webview2/runtime_missing_dialog.h"

#include <commctrl.h>

#include "platform/win32/win32_desktop.h"

namespace kelvo::webview2 {
namespace {

HRESULT CALLBACK on_notification(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  // A text with a link holds one, the download page's; open that, whatever the control reports.
  if (notification == TDN_HYPERLINK_CLICKED)
    open_externally(reinterpret_cast<const RuntimeMissingNotice*>(data)->link);
  // For a button press, S_OK lets the dialog close.
  return S_OK;
}

}  // namespace

bool show_runtime_missing_dialog(const RuntimeMissingNotice& notice, HWND owner) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  // With this flag the dialog reads anchors in the content as links.
  if (!notice.link.empty()) config.dwFlags |= TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = notice.title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = notice.text.c_str();
  config.pfCallback = on_notification;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&notice);
  int button = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &button, nullptr, nullptr));
}

}  // namespace kelvo::webview2
