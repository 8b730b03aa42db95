/*
 * Plays a download from its starting event to its recorded end. raise_download_starting adds a
 * record to the model, lets the handlers decide through the arguments, waits for a pending
 * deferral and then posts the transfer. That step writes the content, leaves the download running,
 * or parks it in running() until finish_browser_download ends it. The operation holds the live
 * state the program reads, while the record is a working copy that store puts back into the model.
 * The model's list is guarded by Engine::mutex; running() has no lock and depends on the UI
 * thread.
 */
#include "double_downloads.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <map>
#include <utility>

#include "base/win32/wide_text.h"
#include "double_deferral.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

constexpr int kNetworkFailed = 12;  // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED
constexpr int kFileFailed = 1;      // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED
constexpr int kUserCanceled = 26;   // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED

std::filesystem::path download_folder() {
  PWSTR path = nullptr;
  std::filesystem::path found;
  // The flag returns the path without checking that the folder exists. On failure the result stays
  // empty, and the suggested path is then the bare file name.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &path)))
    found = path;
  // Needed after a failed call too; a null pointer is allowed here.
  CoTaskMemFree(path);
  return found;
}

// The first of `file`, "name (1).ext", ... that is not there, as the engine picks.
std::filesystem::path free_name(const std::filesystem::path& file) {
  // Given an error code, exists does not throw. A failed check reads as "not there", and the later
  // create or move then decides.
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) return file;
  for (int number = 1;; ++number) {
    // The number goes before the last extension only: "report.tar.gz" becomes "report.tar (1).gz",
    // then "report.tar (2).gz".
    auto candidate = file.parent_path() / (file.stem().wstring() + L" (" + std::to_wstring(number) +
                                           L")" + file.extension().wstring());
    if (!std::filesystem::exists(candidate, ignored)) return candidate;
  }
}

// Created new, never over a file that is there.
bool write_new(const std::filesystem::path& file, const Bytes& content) {
  // CREATE_NEW also covers a file that appeared after free_name looked: the call fails and the
  // download ends with kFileFailed.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content skips the write and still succeeds, leaving a file of zero bytes. A short write
  // counts as a failure.
  const bool ok =
      content.empty() ||
      (WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
       written == content.size());
  CloseHandle(handle);
  // A partial file is removed, after the handle is closed, because it was opened without sharing
  // and could not be deleted before.
  if (!ok) DeleteFileW(file.c_str());
  return ok;
}

// The download as the program sees it. Changing the state and telling the handlers are separate
// steps (end, then raise_state_changed), so the fields are settled before a handler reads them.
class DownloadOperation final
    : public DoubleObject<Kind::download_operation, ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(const DownloadSpec& spec)
      : uri_(spec.uri),
        content_disposition_(spec.content_disposition),
        mime_type_(spec.mime_type),
        total_(static_cast<INT64>(spec.content.size())) {}

  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_provided("add_BytesReceivedChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override {
    return not_provided("remove_BytesReceivedChanged");
  }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
      ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_EstimatedEndTimeChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override {
    return not_provided("remove_EstimatedEndTimeChanged");
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    if (auto check = Engine::get().check_ui_thread("add_StateChanged"); FAILED(check)) return check;
    // The token counter belongs to this operation, so a token is meaningful only on the download
    // that gave it.
    return state_changed_.add(handler, token, next_token_);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    if (auto check = Engine::get().check_ui_thread("remove_StateChanged"); FAILED(check))
      return check;
    state_changed_.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override {
    return copy_out(content_disposition_, value);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override {
    return copy_out(mime_type_, value);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    if (value == nullptr) return E_POINTER;
    *value = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    if (value == nullptr) return E_POINTER;
    *value = received_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override {
    return copy_out(std::string(), value);
  }
  // Empty until the transfer has picked a free name; the path proposed before that is in the
  // starting event's arguments.
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return copy_out(result_file_path_, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    if (value == nullptr) return E_POINTER;
    *value = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(interrupt_reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    if (auto check = Engine::get().check_ui_thread("Cancel"); FAILED(check)) return check;
    // Counts calls on an ended download as well, so the record shows how often the program asked.
    ++cancel_calls_;
    // A finished download keeps its state: Cancel after completion returns S_OK, changes nothing
    // and raises no event.
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
    // The state changes at once, but the handlers hear of it a turn later, so get_State right
    // after Cancel already gives interrupted.
    end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kUserCanceled);
    // This reference keeps the operation alive until the posted task has run, even if the program
    // releases its own.
    ComPtr<DownloadOperation> self(this);
    Engine::get().post([self] { self->raise_state_changed(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override { return not_provided("Pause"); }
  HRESULT STDMETHODCALLTYPE Resume() override { return not_provided("Resume"); }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }

  void set_result_file_path(const std::wstring& path) { result_file_path_ = path; }
  void set_mime_type(const std::string& type) { mime_type_ = type; }
  void received(INT64 bytes) { received_ = bytes; }
  // Sets the state and the reason together, so a completed download carries 0 and not an older
  // reason. It raises no event.
  void end(COREWEBVIEW2_DOWNLOAD_STATE state, int reason) {
    state_ = state;
    interrupt_reason_ = reason;
  }
  COREWEBVIEW2_DOWNLOAD_STATE state() const { return state_; }
  int cancel_calls() const { return cancel_calls_; }
  std::size_t raise_state_changed() {
    // Iterates over a copy, so a handler may remove itself while it runs. The event has no
    // arguments, hence the null.
    auto handlers = state_changed_.snapshot();
    for (auto& handler : handlers) handler->Invoke(this, nullptr);
    return handlers.size();
  }

 private:
  std::string uri_;
  std::string content_disposition_;
  std::string mime_type_;
  INT64 total_;
  INT64 received_ = 0;
  std::wstring result_file_path_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  int interrupt_reason_ = 0;
  int cancel_calls_ = 0;
  std::int64_t next_token_ = 0;
  HandlerList<ICoreWebView2StateChangedEventHandler> state_changed_;
};

// Collects the program's decision. The setters only store values; raise_download_starting reads
// them once the event is answered, so with a deferral they can still be changed after the handlers
// have returned.
class DownloadStartingArgs final
    : public DoubleObject<Kind::download_starting_args, ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::wstring result_file_path,
                       std::shared_ptr<DeferralState> deferral)
      : operation_(std::move(operation)),
        result_file_path_(std::move(result_file_path)),
        deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    // The caller gets a reference of its own and has to release it; it may keep the operation
    // beyond the event.
    if (operation == nullptr) return E_POINTER;
    *operation = operation_.get();
    (*operation)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (cancel == nullptr) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return copy_out(result_file_path_, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // The engine takes only a full path.
    if (path == nullptr || !std::filesystem::path(path).is_absolute()) return E_INVALIDARG;
    // A refused path, such as null or "a.txt", never gets here, so the earlier path stays in
    // force.
    result_file_path_ = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // The state is shared with raise_download_starting, which sees there whether a deferral was
    // taken.
    return take_deferral(deferral_, deferral);
  }

  bool cancelled() const { return cancel_ != FALSE; }
  bool handled() const { return handled_ != FALSE; }
  const std::wstring& result_file_path() const { return result_file_path_; }

 private:
  ComPtr<DownloadOperation> operation_;
  std::wstring result_file_path_;
  std::shared_ptr<DeferralState> deferral_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

// Replaces the model's record of the same id as a whole; without a match nothing happens. It takes
// the engine's mutex, so it must be called without it.
void store(WebViewModel& model, const DownloadRecord& record) {
  std::lock_guard lock(Engine::get().mutex);
  for (auto& kept : model.downloads)
    if (kept.id == record.id) kept = record;
}

// The browser's downloads between their decision and their end, by guid (UI thread only).
struct Running {
  std::shared_ptr<WebViewModel> model;
  ComPtr<DownloadOperation> operation;
  // Kept because finish_browser_download still needs the path the program chose.
  ComPtr<DownloadStartingArgs> args;
  DownloadRecord record;
};
std::map<std::string, Running>& running() {
  static std::map<std::string, Running> downloads;
  return downloads;
}

}  // namespace

// Works in three stages: the handlers run now, the decision is read when the event is answered,
// and the transfer follows one turn later. If `done` is set it runs once, at the end or, for a
// held or browser download, as soon as it is in progress.
void raise_download_starting(const std::shared_ptr<WebViewModel>& model, DownloadSpec spec,
                             std::function<void(const DownloadRecord&)> done) {
  std::vector<ComPtr<ICoreWebView2DownloadStartingEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  DownloadRecord record;
  record.uri = spec.uri;
  record.suggested_path = narrow((download_folder() / to_wide(spec.suggested_name)).c_str());
  {
    std::lock_guard lock(Engine::get().mutex);
    // The id ties later copies of the record to this entry. The entry is added before the handlers
    // run, so the download is already listed while a deferral is pending.
    record.id = ++model->next_download;
    model->downloads.push_back(record);
    handlers = model->download_starting.snapshot();
    sender = sender_of(*model);
  }
  auto operation = ComPtr<DownloadOperation>::adopt(new DownloadOperation(spec));
  auto deferral = std::make_shared<DeferralState>();
  auto args = ComPtr<DownloadStartingArgs>::adopt(new DownloadStartingArgs(
      operation, std::filesystem::path(record.suggested_path).wstring(), deferral));
  // All handlers get the same arguments, so a later one sees the choices of an earlier one and can
  // override them.
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  when_answered(deferral, [model, spec = std::move(spec), operation, args, record, deferral,
                           done = std::move(done)]() mutable {
    // Read only here, after the last handler or the deferral's completion, so the record holds the
    // final choices.
    record.deferred = deferral->taken;
    record.handled = args->handled();
    record.cancelled = args->cancelled();
    record.result_file_path = narrow(args->result_file_path().c_str());
    // The transfer runs after the event, one turn later.
    Engine::get().post([model, spec = std::move(spec), operation, args, record,
                        done = std::move(done)]() mutable {
      // Tested first, so a cancelled event wins over a held or browser download. No StateChanged
      // is raised, and a browser download never enters running().
      if (record.cancelled) {
        operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kUserCanceled);
        record.state = "cancelled";
      } else if (spec.holds) {
        // Running until the program cancels it; the program holds the download.
        record.state = "in_progress";
        // This branch returns before the common store below, so it has to save its record itself.
        store(*model, record);
        if (done) done(record);
        return;
      } else if (!spec.browser_guid.empty()) {
        // The browser transfers it; it ends in finish_browser_download.
        record.state = "in_progress";
        store(*model, record);
        // Keeps the operation and the arguments alive until the browser reports the end under the
        // same guid.
        running()[spec.browser_guid] = {model, operation, args, record};
        if (done) done(record);
        return;
      } else if (operation->state() != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
        record.state = "interrupted";  // the program cancelled it in the meantime
      } else {
        // The name is picked only now, so of two downloads to "a.txt" the second finds the first
        // one's file and becomes "a (1).txt".
        const auto file = free_name(args->result_file_path());
        operation->set_result_file_path(file.wstring());
        // A failing transfer gets a result path but writes no file, and `written` is left unset.
        if (spec.fails) {
          operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kNetworkFailed);
        } else if (write_new(file, spec.content)) {
          record.written = narrow(file.c_str());
          // Set before the state changes and the handlers run, so they see the full byte count on
          // completion.
          operation->received(static_cast<INT64>(spec.content.size()));
          operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, 0);
        } else {
          operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kFileFailed);
        }
        record.state = operation->state() == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? "completed"
                                                                                   : "interrupted";
        record.state_changed_handlers = operation->raise_state_changed();
      }
      // Read after the handlers have run, so a Cancel called from within StateChanged is counted
      // too.
      record.cancel_calls = operation->cancel_calls();
      store(*model, record);
      if (done) done(record);
    });
  });
}

// Ends a download that raise_download_starting parked, with `file` as the place where the browser
// left the content.
void finish_browser_download(const std::string& guid, bool completed,
                             const std::filesystem::path& file, const std::string& mime_type) {
  auto found = running().find(guid);
  // An unknown guid is ignored, for instance when the program cancelled in the starting event or
  // the end was already reported.
  if (found == running().end()) return;
  // Taken out of the map before any handler runs, so a second report of the same guid finds
  // nothing.
  Running download = std::move(found->second);
  running().erase(found);
  auto& operation = download.operation;
  auto& record = download.record;
  // Skipped when the program cancelled in the meantime: the file is not moved, and Cancel has
  // posted its own StateChanged.
  if (operation->state() == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
    operation->set_mime_type(mime_type);
    const auto target = free_name(download.args->result_file_path());
    operation->set_result_file_path(target.wstring());
    // The move may cross volumes, where it copies and then deletes. It fails instead of replacing
    // a target that appeared since free_name looked, and that ends as kFileFailed.
    if (!completed) {
      operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kNetworkFailed);
    } else if (MoveFileExW(file.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
      record.written = narrow(target.c_str());
      operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, 0);
    } else {
      operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, kFileFailed);
    }
    record.state_changed_handlers = operation->raise_state_changed();
  }
  // A Cancel during the transfer is recorded as "interrupted"; "cancelled" is kept for a refusal
  // in the starting event.
  record.state =
      operation->state() == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? "completed" : "interrupted";
  record.cancel_calls = operation->cancel_calls();
  // Only the stored record is updated here; `done` already ran when the transfer began.
  store(*download.model, record);
}

}  // namespace kelvo::webview2::fake
