#pragma once
// Downloads as the engine runs them: DownloadStarting, the file written where the program's
// handlers said, and StateChanged at the end.

#include <filesystem>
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
  bool holds = false;  // the transfer never ends by itself: it runs until it is cancelled
  // The Chromium mode: the browser's download, which transfers it itself; empty in the recording
  // mode.
  std::string browser_guid;
};

// DownloadStarting for a download the page began. Once the handlers have answered (through the
// deferral if they took one), one turn later, the content is written to the ResultFilePath they
// left (under a numbered name if that file exists: the engine never writes over one) or nothing
// when they cancelled; then StateChanged. `done` gets the record once all that is over; for a
// browser's download, once the handlers have decided (it goes on in finish_browser_download).
void raise_download_starting(const std::shared_ptr<WebViewModel>& model, DownloadSpec spec,
                             std::function<void(const DownloadRecord&)> done);

// The browser's download `guid` ended, its file at `file` (completed) or none: the file is moved
// to the ResultFilePath the handlers left, never over a file, with the media type the browser saw
// for it; then StateChanged.
void finish_browser_download(const std::string& guid, bool completed,
                             const std::filesystem::path& file, const std::string& mime_type);

}  // namespace kelvo::webview2::fake
