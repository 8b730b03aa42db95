#include "platform/win32/webview2/runtime_missing.h"

#include "base/win32/wide_text.h"

namespace kelvo::webview2 {

MissingPart missing_part(const StartFailure& failure) {
  switch (failure.step) {
    case StartFailure::Step::load_loader:
      if (failure.code == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
          failure.code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
          failure.code == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        return MissingPart::loader;
      break;
    case StartFailure::Step::create_environment:
      if (failure.code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return MissingPart::runtime;
      break;
    case StartFailure::Step::find_export:
      break;
  }
  return MissingPart::none;
}

RuntimeMissingNotice dialog_notice(const UserNotice& notice) {
  std::wstring text = to_wide(notice.text);
  if (!notice.link.empty()) {
    const std::wstring link = to_wide(notice.link);
    // The address is both the link's target and its visible label.
    text += L" <a href=\"" + link + L"\">" + link + L"</a>";
  }
  return {to_wide(notice.title), std::move(text), notice.link};
}

}  // namespace kelvo::webview2
