#pragma once
// The missing WebView2 runtime or loader: when a failed start counts as either, and what the user
// is told.

#include <string>

#include "platform/platform.h"
#include "platform/win32/webview2/webview2_loader.h"

namespace kelvo::webview2 {

// What a failed start lacks, as far as the user can put it right: the loader beside the program
// (a damaged installation: installing again brings it back), or the runtime, which is installed
// apart from the program.
enum class MissingPart { none, loader, runtime };

// The loader is missing when it is not beside the program; the runtime when the loader finds
// none (its entry point failing with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)). Any other
// failure is neither.
MissingPart missing_part(const StartFailure& failure);

struct RuntimeMissingNotice {
  std::wstring title;
  // With the download page as a link (<a href="...">...</a>), as a task dialog shows it; no link
  // when none would help.
  std::wstring text;
  std::string link;
};

// The core's notice as the task dialog shows it.
RuntimeMissingNotice dialog_notice(const UserNotice& notice);

}  // namespace kelvo::webview2
