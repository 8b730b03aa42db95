#include "platform/win32/win32_downloads.h"

#include <cstdio>
#include <string>
#include <utility>

#include "base/win32/wide_text.h"
#include "platform/win32/webview2/webview2_handler.h"
#include "platform/win32/win32_desktop_folders.h"

namespace kelvo {
namespace {

using namespace webview2;

std::string read(HRESULT (STDMETHODCALLTYPE ICoreWebView2DownloadOperation::*getter)(LPWSTR*),
                 ICoreWebView2DownloadOperation* operation) {
  CoTaskString text;
  if (FAILED((operation->*getter)(text.put()))) return {};
  return to_utf8(text.view());
}

void log_not_saved(const std::string& why) {
  std::fprintf(stderr, "download not saved: %s\n", why.c_str());
}

}  // namespace

Win32Downloads::Win32Downloads(std::shared_ptr<WebFeatures> features,
                               std::shared_ptr<EventLoop> loop, Desktop& desktop)
    : features_(std::move(features)), loop_(std::move(loop)), desktop_(desktop) {}

Win32Downloads::~Win32Downloads() {
  drop_all();
}

void Win32Downloads::watch(ICoreWebView2* web_view) {
  if (!features_ || web_view == nullptr) return;
  auto web_view4 = ComPtr<ICoreWebView2>(web_view).query<ICoreWebView2_4>();
  if (!web_view4) return;
  std::weak_ptr<bool> alive = alive_;
  EventRegistrationToken token;
  web_view4->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler>(
          [this, alive](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            if (!alive.expired() && args != nullptr) on_download_starting(args);
            return S_OK;
          })
          .get(),
      &token);
}

void Win32Downloads::drop_all() {
  // Taken out first: cancelling may report the end at once.
  auto transfers = std::move(transfers_);
  transfers_.clear();
  for (auto& [key, transfer] : transfers) {
    transfer.operation->remove_StateChanged(transfer.state_token);
    transfer.operation->Cancel();
  }
}

void Win32Downloads::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
  // The engine's own download bar and dialog would be a second, differing account of it.
  args->put_Handled(TRUE);
  // The engine's suggestion is a whole path; the job takes its file name.
  CoTaskString suggested_path;
  args->get_ResultFilePath(suggested_path.put());
  const std::string suggested =
      to_utf8(std::filesystem::path(std::wstring(suggested_path.view())).filename().wstring());

  auto job = features_->start_download(desktop_folders(), {});
  auto destination = job->destination(suggested);
  if (!destination.ok()) {
    log_not_saved(destination.error().text());
    args->put_Cancel(TRUE);
    return;
  }
  if (FAILED(args->put_ResultFilePath(destination->wstring().c_str()))) {
    log_not_saved("the engine took no file to write");
    args->put_Cancel(TRUE);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  Transfer transfer{operation, {}, std::move(job)};
  if (FAILED(operation->add_StateChanged(
          make_handler<ICoreWebView2StateChangedEventHandler>(
              [this, alive](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                if (!alive.expired() && sender != nullptr) on_state_changed(sender);
                return S_OK;
              })
              .get(),
          &transfer.state_token))) {
    // Without its end the file would never be kept.
    args->put_Cancel(TRUE);
    return;
  }
  transfers_.emplace(operation.get(), std::move(transfer));
}

void Win32Downloads::on_state_changed(ICoreWebView2DownloadOperation* operation) {
  auto found = transfers_.find(operation);
  if (found == transfers_.end()) return;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (FAILED(operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
    return;
  Transfer transfer = std::move(found->second);
  transfers_.erase(found);
  transfer.operation->remove_StateChanged(transfer.state_token);
  const DownloadEnd ended =
      transfer.job->end(state != COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                        read(&ICoreWebView2DownloadOperation::get_MimeType, operation));
  if (!ended.warning.empty()) log_not_saved(ended.warning);
  // After the engine's event has returned: the viewer's start may ask the user which program to
  // use, a message loop of its own.
  if (ended.open)
    loop_->post([&desktop = desktop_, file = to_utf8(ended.open->wstring())] {
      desktop.open_externally(file);
    });
}

}  // namespace kelvo
