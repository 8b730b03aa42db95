#pragma once
// Downloads as the engine runs them: DownloadStarting, the file written where the program's
// handlers said, and StateChanged at the end.

#include <functional>
#include <memory>
#include <string>

#include "double_engine.h"

namespace kelvo::webview2::fake {

struct DownloadSpec {
  std::string uri;
  std::string suggested_name = "download";  // the engine's choice from the response
  std::string mime_type;
  std::string content_disposition;
  Bytes content;
  bool fails = false;  // the transfer breaks off: nothing is kept
};

// DownloadStarting for a download the page began. Once the handlers have answered (through the
// deferral if they took one), one turn later, the content is written to the ResultFilePath they
// left (under a numbered name if that file exists: the engine never writes over one) or nothing
// when they cancelled; then StateChanged. `done` gets the record once all that is over.
void raise_download_starting(const std::shared_ptr<WebViewModel>& model, DownloadSpec spec,
                             std::function<void(const DownloadRecord&)> done);

}  // namespace kelvo::webview2::fake
