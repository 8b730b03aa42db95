#include "platform/win32/win32_question_dialog.h"

// after windows.h, which it needs
#include <commctrl.h>

#include <iterator>
#include <string>

#include "base/win32/wide_text.h"

namespace kelvo {
namespace {

constexpr int kAcceptButton = 100;
constexpr int kRejectButton = 101;

}  // namespace

bool ask_question(const Question& question, HWND owner) {
  const std::wstring title = to_wide(question.title);
  const std::wstring text = to_wide(question.text);
  const std::wstring accept = to_wide(question.accept);
  const std::wstring reject = to_wide(question.reject);
  const TASKDIALOG_BUTTON buttons[] = {{kAcceptButton, accept.c_str()},
                                       {kRejectButton, reject.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = question.enter_accepts ? kAcceptButton : kRejectButton;
  int chosen = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)) &&
         chosen == kAcceptButton;
}

}  // namespace kelvo
