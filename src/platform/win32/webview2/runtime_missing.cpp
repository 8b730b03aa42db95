#include "platform/win32/webview2/runtime_missing.h"

#include "platform/win32/wide_text.h"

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

RuntimeMissingNotice runtime_missing_notice() {
  const std::wstring page = to_wide(kRuntimeDownloadPage);
  return {L"Error",
          L"Die WebView2-Runtime von Microsoft Edge fehlt auf diesem Computer. Ohne sie kann das "
          L"Programm nicht starten.\n\nSie steht zum Herunterladen bereit unter <a href=\"" +
              page + L"\">" + page + L"</a>",
          kRuntimeDownloadPage};
}

// The runtime's download page would not help: the program's own file is gone.
RuntimeMissingNotice loader_missing_notice() {
  return {L"Error",
          L"Die Datei WebView2Loader.dll fehlt im Programmordner. Ohne sie kann das Programm "
          L"nicht starten.\n\nBitte das Programm neu installieren.",
          ""};
}

}  // namespace kelvo::webview2
