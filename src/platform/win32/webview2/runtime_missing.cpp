#include "platform/win32/webview2/runtime_missing.h"

#include "platform/win32/wide_text.h"

namespace kelvo::webview2 {

bool runtime_is_missing(const StartFailure& failure) {
  switch (failure.step) {
    case StartFailure::Step::load_loader:
      return failure.code == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
             failure.code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
             failure.code == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case StartFailure::Step::create_environment:
      return failure.code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case StartFailure::Step::find_export:
      break;
  }
  return false;
}

RuntimeMissingNotice runtime_missing_notice() {
  const std::wstring page = to_wide(kRuntimeDownloadPage);
  return {L"Error",
          L"Die WebView2-Runtime von Microsoft Edge fehlt auf diesem Computer. Ohne sie kann das "
          L"Programm nicht starten.\n\nSie steht zum Herunterladen bereit unter <a href=\"" +
              page + L"\">" + page + L"</a>",
          kRuntimeDownloadPage};
}

}  // namespace kelvo::webview2
