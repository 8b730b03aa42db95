// Navigation, web message and new-window events with their arguments.

#include "double_events.h"

#include <utility>

#include "double_browser_keys.h"
#include "double_deferral.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

// The arguments of one NavigationStarting event. The same object goes to each handler in turn, so
// a later handler sees the cancel flag as the earlier ones left it, and the last value set counts.
// There is no deferral: raise_navigation_starting() reads the flag as soon as the last handler has
// returned.
class NavigationStartingArgs final : public DoubleObject<Kind::navigation_starting_args,
                                                         ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool user_initiated, bool redirected, std::uint64_t id)
      : uri_(std::move(uri)), user_initiated_(user_initiated), redirected_(redirected), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return copy_bool(user_initiated_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return copy_bool(redirected_, value);
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    Engine::get().violation(
        "get_RequestHeaders of NavigationStarting is not provided by the double");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return copy_bool(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // A call from another thread is recorded as a violation and leaves the flag unchanged, so the
    // navigation goes on as if it had not been made.
    if (auto check = Engine::get().check_ui_thread("put_Cancel"); FAILED(check)) return check;
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

  bool cancelled() const { return cancel_; }

 private:
  std::string uri_;
  bool user_initiated_;
  bool redirected_;
  std::uint64_t id_;
  bool cancel_ = false;
};

// Fixed values for one NavigationCompleted event. The second version of the interface is listed
// for get_HttpStatusCode, the first because it is the type the handlers' Invoke takes.
class NavigationCompletedArgs final
    : public DoubleObject<Kind::navigation_completed_args,
                          ICoreWebView2NavigationCompletedEventArgs2,
                          ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, int status, std::uint64_t id, int http_status)
      : success_(success), status_(status), id_(id), http_status_(http_status) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    return copy_bool(success_, success);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = http_status_;
    return S_OK;
  }

 private:
  bool success_;
  int status_;
  std::uint64_t id_;
  int http_status_;
};

// Carries a message in the two forms the raiser supplies; neither is derived from the other here.
// For a page that posted the string hi, the JSON form is "hi" with its quotes and the text form is
// hi without them. For an object there is JSON alone.
class WebMessageArgs final
    : public DoubleObject<Kind::web_message_args, ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, std::string json, std::optional<std::string> text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return copy_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return copy_out(json_, json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // The out pointer is cleared before the form is checked, so a caller that ignores E_INVALIDARG
    // finds null there and not a stale pointer.
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    // A message that was not posted as a string has no string form.
    if (!text_) return E_INVALIDARG;
    return copy_out(*text_, text);
  }

 private:
  std::string source_;
  std::string json_;
  std::optional<std::string> text_;
};

// The arguments of one NewWindowRequested event. They outlive the handlers' calls when a deferral
// is taken, because the closing step in raise_new_window_requested() holds a reference, so a
// window or handled flag set during the deferral still counts.
class NewWindowArgs final
    : public DoubleObject<Kind::new_window_args, ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool user_initiated, std::shared_ptr<DeferralState> deferral)
      : uri_(std::move(uri)), user_initiated_(user_initiated), deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    new_window_ = ComPtr<ICoreWebView2>(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    // Detaching a copy hands the caller a reference of its own to release, while these arguments
    // keep theirs.
    if (window == nullptr) return E_POINTER;
    *window = ComPtr(new_window_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return copy_bool(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return copy_bool(user_initiated_, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return take_deferral(deferral_, deferral);
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    Engine::get().violation("get_WindowFeatures is not provided by the double");
    return E_NOTIMPL;
  }

  // Notes that a window was set, not which one, so the record holds no reference to a web view.
  NewWindowRecord record() const { return {uri_, handled_, static_cast<bool>(new_window_)}; }

 private:
  std::string uri_;
  bool user_initiated_;
  std::shared_ptr<DeferralState> deferral_;
  ComPtr<ICoreWebView2> new_window_;
  bool handled_ = false;
};

// The arguments of one ProcessFailed event. Kind and reason come in as plain numbers and are cast
// unchanged when read, so whoever raises the event must pass values of the WebView2 enumerations.
class ProcessFailedArgs final
    : public DoubleObject<Kind::process_failed_args, ICoreWebView2ProcessFailedEventArgs2,
                          ICoreWebView2ProcessFailedEventArgs> {
 public:
  ProcessFailedArgs(int kind, int reason, int exit_code)
      : kind_(kind), reason_(reason), exit_code_(exit_code) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    if (reason == nullptr) return E_POINTER;
    *reason = static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    if (exit_code == nullptr) return E_POINTER;
    *exit_code = exit_code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    // The description is an allocated empty string, so the caller has something to free even
    // though there is nothing to tell.
    return copy_out(std::string(), description);
  }
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection**) override {
    Engine::get().violation("get_FrameInfosForFailedProcess is not provided by the double");
    return E_NOTIMPL;
  }

 private:
  int kind_;
  int reason_;
  int exit_code_;
};

// The arguments of one ScriptDialogOpening event, used when the engine's own dialogs are switched
// off. The question counts as dismissed unless a handler calls Accept, and no method takes an
// Accept back. Both answers are read once the deferral, if one was taken, has completed.
class ScriptDialogArgs final
    : public DoubleObject<Kind::script_dialog_args, ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  ScriptDialogArgs(DialogSpec spec, std::shared_ptr<DeferralState> deferral)
      : spec_(std::move(spec)), deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(spec_.uri, uri); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(spec_.kind);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    return copy_out(spec_.message, message);
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
    return copy_out(spec_.default_text, text);
  }
  // Empty until a handler sets it; the default text of a prompt is not filled in here.
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    return copy_out(result_text_, text);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    // Null is refused and a result text set earlier stays as it was.
    if (text == nullptr) return E_INVALIDARG;
    result_text_ = narrow(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return take_deferral(deferral_, deferral);
  }

  bool accepted() const { return accepted_; }
  const std::string& result_text() const { return result_text_; }

 private:
  DialogSpec spec_;
  std::shared_ptr<DeferralState> deferral_;
  bool accepted_ = false;
  std::string result_text_;
};

// The caller holds Engine::mutex. The pointer leads into a vector, so it is good only until
// another navigation is added or the lock is released. Ids are counted from 1, so 0 finds nothing.
NavigationRecord* find_navigation(WebViewModel& model, std::uint64_t id) {
  for (auto& navigation : model.navigations)
    if (navigation.id == id) return &navigation;
  return nullptr;
}

// NavigationCompleted for a navigation that ended without the test completing it.
void post_cancelled_completion(const std::shared_ptr<WebViewModel>& model, std::uint64_t id) {
  // Posted, so the completion reaches the handlers from the message queue and not inside the call
  // that ended the navigation. Handlers are collected when the task runs, so one added or removed
  // in the meantime is respected. The captured model stays alive until then.
  Engine::get().post([model, id] {
    std::vector<ComPtr<ICoreWebView2NavigationCompletedEventHandler>> handlers;
    ComPtr<ICoreWebView2> sender;
    {
      std::lock_guard lock(Engine::get().mutex);
      handlers = model->navigation_completed.snapshot();
      sender = sender_of(*model);
    }
    auto args = ComPtr<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(
        false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id, 0));
    for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  });
}

}  // namespace

// Works in three steps: record the navigation and collect the handlers under the lock, call them
// without it, then lock again to settle the outcome. The result is a copy of the record with the
// state "cancelled" or "pending"; for a closed web view it is still "starting" and no handler has
// been called.
NavigationRecord raise_navigation_starting(const std::shared_ptr<WebViewModel>& model,
                                           const std::string& uri, const std::string& by,
                                           bool user_initiated, std::uint64_t redirect_of) {
  auto& engine = Engine::get();
  std::vector<ComPtr<ICoreWebView2NavigationStartingEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  std::uint64_t id;
  bool chromium;
  {
    std::lock_guard lock(engine.mutex);
    // Read under the lock and kept for the later step. With a real page behind the web view,
    // neither the ending of older navigations nor the document request is played out here.
    chromium = model->page != nullptr;
    // An id that is not found is treated like a fresh navigation and gets a new record under the
    // next id.
    NavigationRecord* redirected =
        redirect_of != 0 ? find_navigation(*model, redirect_of) : nullptr;
    if (redirected != nullptr) {
      // A redirect is the same navigation going on to another address.
      id = redirect_of;
      // The record is changed in place and keeps its id: navigation 3, redirected twice, is still
      // navigation 3 with redirects at 2. Going back to "starting" lets the handlers decide about
      // the new address as well.
      redirected->uri = uri;
      redirected->state = "starting";
      redirected->redirects += 1;
      if (model->closed) return *redirected;
    } else {
      id = ++model->next_navigation;
      NavigationRecord record;
      record.id = id;
      record.uri = uri;
      record.by = by;
      record.user_initiated = user_initiated;
      model->navigations.push_back(record);
      if (model->closed) return record;
    }
    // The snapshot holds references, so handlers may add or remove registrations while they are
    // being called without disturbing the loop below.
    handlers = model->navigation_starting.snapshot();
    sender = sender_of(*model);
  }
  auto args = ComPtr<NavigationStartingArgs>::adopt(
      new NavigationStartingArgs(uri, user_initiated, redirect_of != 0, id));
  // Called with the mutex released, since it is not recursive: a handler that leads to a recorded
  // violation, for example, takes it again on this same thread.
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());

  std::vector<std::uint64_t> superseded;
  bool fetch_document = false;
  NavigationRecord decided;
  {
    std::lock_guard lock(engine.mutex);
    // A cancelled navigation leaves the one still loading untouched. With 1 pending, starting 2
    // turns 1 into "superseded" and 2 into "pending"; if a handler cancels 2, then 1 stays
    // "pending" and 2 becomes "cancelled".
    if (!args->cancelled() && !chromium) {
      // A new navigation ends the one still loading.
      for (auto& navigation : model->navigations)
        if (navigation.id != id && navigation.state == "pending") {
          navigation.state = "superseded";
          superseded.push_back(navigation.id);
        }
      fetch_document = filter_takes(*model, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
    // Looked up afresh, because the vector may have grown while the handlers ran without the lock,
    // which would leave an earlier pointer dangling.
    auto* record = find_navigation(*model, id);
    record->state = args->cancelled() ? "cancelled" : "pending";
    decided = *record;
  }
  // The list is empty when this navigation was cancelled, so one call posts completions either for
  // the older navigations or for its own, not for both.
  for (auto old : superseded) post_cancelled_completion(model, old);
  if (args->cancelled()) {
    post_cancelled_completion(model, id);
  } else if (fetch_document) {
    // The document is requested from the program only when one of its filters takes the address.
    // The answer is stored in the model's record and does not complete the navigation, which stays
    // "pending" until raise_navigation_completed(). The copy returned below was made before the
    // request, so it does not show this answer.
    ResourceRequestSpec document;
    document.uri = uri;
    document.headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
    document.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    raise_web_resource_requested(model, document, [model, id](const ResourceRecord& answer) {
      record_document_response(*model, id, answer.response);
    });
  }
  return decided;
}

// Locks for itself, so it must not be called with the mutex held. An unknown navigation id is
// ignored.
void record_document_response(WebViewModel& model, std::uint64_t navigation,
                              const std::optional<ResponseRecord>& response) {
  std::lock_guard lock(Engine::get().mutex);
  if (auto* record = find_navigation(model, navigation)) record->document_response = response;
}

bool raise_navigation_completed(const std::shared_ptr<WebViewModel>& model, std::uint64_t id,
                                bool success, int web_error_status, int http_status_code) {
  std::vector<ComPtr<ICoreWebView2NavigationCompletedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  {
    std::lock_guard lock(Engine::get().mutex);
    auto* record = find_navigation(*model, id);
    // Only a pending navigation can be completed. One that was cancelled, superseded or already
    // completed gives false and raises nothing, so a late call cannot produce a second completion
    // through this path.
    if (record == nullptr || record->state != "pending" || model->closed) return false;
    // Set before the handlers run, so a nested attempt to complete the same navigation is turned
    // away.
    record->state = success ? "succeeded" : "failed";
    record->web_error_status = web_error_status;
    record->http_status_code = http_status_code;
    // The address is shown whether the page or the engine's error page came up; the browser of
    // the Chromium mode tells it as the page commits.
    if (!model->page) model->source = record->uri;
    // A failed navigation changes the source but leaves no entry in the history.
    if (!model->page && success) enter_in_history(*model, record->uri);
    handlers = model->navigation_completed.snapshot();
    sender = sender_of(*model);
  }
  // On success the handlers are told status 0 whatever was passed in, while the record keeps the
  // number given.
  auto args = ComPtr<NavigationCompletedArgs>::adopt(
      new NavigationCompletedArgs(success, success ? 0 : web_error_status, id, http_status_code));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  return true;
}

bool raise_web_message(const std::shared_ptr<WebViewModel>& model, const std::string& source,
                       const std::string& json, const std::optional<std::string>& text) {
  std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  {
    std::lock_guard lock(Engine::get().mutex);
    // Says that the web view is open and web messages are enabled, not that someone listened: with
    // no handler registered the message still counts as delivered.
    const bool delivered = !model->closed && model->setting("IsWebMessageEnabled");
    // Recorded before the early return, so a dropped message can be seen by the test too.
    model->messages.push_back({source, json, delivered});
    if (!delivered) return false;
    handlers = model->web_message_received.snapshot();
    sender = sender_of(*model);
  }
  auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(source, json, text));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  return true;
}

// The `done` callback may run long after this returns, since a handler can hold the deferral. It
// is called once the request is answered and recorded, with the mutex released.
void raise_new_window_requested(const std::shared_ptr<WebViewModel>& model, const std::string& uri,
                                bool user_initiated,
                                std::function<void(const NewWindowRecord&)> done) {
  std::vector<ComPtr<ICoreWebView2NewWindowRequestedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  {
    std::lock_guard lock(Engine::get().mutex);
    handlers = model->new_window_requested.snapshot();
    sender = sender_of(*model);
  }
  auto deferral = std::make_shared<DeferralState>();
  auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(uri, user_initiated, deferral));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  // Holds the arguments and the model until the answer comes, and reads the decision only then.
  // The new_windows list is therefore in the order of answers, not of requests: if the first
  // request is deferred and the second is not, the second stands first.
  auto finish = [model, args, done = std::move(done)] {
    const auto record = args->record();
    {
      std::lock_guard lock(Engine::get().mutex);
      model->new_windows.push_back(record);
    }
    if (done) done(record);
  };
  when_answered(deferral, std::move(finish));
}

// Returns how many handlers were called, so 0 tells the caller that the program was not listening.
std::size_t raise_process_failed(const std::shared_ptr<WebViewModel>& model, int kind, int reason,
                                 int exit_code) {
  std::vector<ComPtr<ICoreWebView2ProcessFailedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  {
    std::lock_guard lock(Engine::get().mutex);
    handlers = model->process_failed.snapshot();
    sender = sender_of(*model);
  }
  auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind, reason, exit_code));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  return handlers.size();
}

// Takes one of two ways, by the setting AreDefaultScriptDialogsEnabled. When it is on, `done` is
// stored and waits for answer_dialog(); when it is off, the program's handlers decide and `done`
// follows their answer. The dialog is recorded as "open" first in both cases, so the test can see
// it while it waits.
void raise_script_dialog(const std::shared_ptr<WebViewModel>& model, DialogSpec spec,
                         std::function<void(bool accept, const std::string& text)> done) {
  std::vector<ComPtr<ICoreWebView2ScriptDialogOpeningEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  std::uint64_t id = 0;
  bool engine_shows = false;
  {
    std::lock_guard lock(Engine::get().mutex);
    id = ++model->next_dialog;
    engine_shows = model->setting("AreDefaultScriptDialogsEnabled");
    DialogRecord record;
    record.id = id;
    record.uri = spec.uri;
    record.kind = spec.kind;
    record.message = spec.message;
    record.default_text = spec.default_text;
    record.by = engine_shows ? "engine" : "program";
    model->dialogs.push_back(record);
    if (engine_shows) {
      // The engine's own dialog waits for its user; ScriptDialogOpening is not raised.
      model->open_dialogs[id] = std::move(done);
      return;
    }
    handlers = model->script_dialog_opening.snapshot();
    sender = sender_of(*model);
  }
  // Shared between the arguments, through which a handler can take it, and the closing step, which
  // waits for it.
  auto deferral = std::make_shared<DeferralState>();
  auto args = ComPtr<ScriptDialogArgs>::adopt(new ScriptDialogArgs(spec, deferral));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  when_answered(deferral, [model, args, id, done = std::move(done)] {
    {
      std::lock_guard lock(Engine::get().mutex);
      // Searched by id, since other dialogs may have been recorded while this one was waiting.
      for (auto& record : model->dialogs) {
        if (record.id != id) continue;
        record.state = args->accepted() ? "accepted" : "dismissed";
        // Kept as the handlers left it, even when the dialog was dismissed.
        record.result_text = args->result_text();
      }
    }
    if (done) done(args->accepted(), args->result_text());
  });
}

bool answer_dialog(const std::shared_ptr<WebViewModel>& model, std::uint64_t id, bool accept,
                   const std::string& text) {
  std::function<void(bool, const std::string&)> answer;
  {
    std::lock_guard lock(Engine::get().mutex);
    // Id 0 stands for the newest open dialog. Real ids start at 1 and the map is sorted by id, so
    // with 2 and 5 open it picks 5. With none open, the search below finds nothing and the result
    // is false.
    if (id == 0 && !model->open_dialogs.empty()) id = model->open_dialogs.rbegin()->first;
    auto open = model->open_dialogs.find(id);
    if (open == model->open_dialogs.end()) return false;
    // Moved out and erased under the lock, then called after it is released. A dialog can thus be
    // answered once; a second answer finds no entry and returns false.
    answer = std::move(open->second);
    model->open_dialogs.erase(open);
    for (auto& record : model->dialogs) {
      if (record.id != id) continue;
      record.state = accept ? "accepted" : "dismissed";
      record.result_text = accept ? text : "";
    }
  }
  // A dismissed dialog passes on an empty text, whatever the caller gave, in line with its record.
  if (answer) answer(accept, accept ? text : "");
  return true;
}

}  // namespace kelvo::webview2::fake
