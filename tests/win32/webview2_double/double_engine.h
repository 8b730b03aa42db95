#pragma once
// The state of the WebView2 contract double, shared by its COM objects, its exports and its
// control channel: what the program did (recorded for the test), the live COM objects of each
// kind, contract violations, and the UI thread's queue.

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo::webview2::fake {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

// The COM objects the double hands out, counted while alive.
enum class Kind {
  environment,
  controller,
  web_view,
  settings,
  navigation_starting_args,
  navigation_completed_args,
  web_message_args,
  web_resource_requested_args,
  web_resource_request,
  web_resource_response,
  request_headers,
  response_headers,
  headers_iterator,
  deferral,
  new_window_args,
  process_failed_args,
  script_dialog_args,
  context_menu_args,
  context_menu_item,
  context_menu_items,
  context_menu_target,
  accelerator_key_args,
  permission_requested_args,
  download_starting_args,
  download_operation,
  devtools_event_receiver,
  devtools_event_args,
  count,
};
const char* kind_name(Kind kind);
std::atomic<long>& live_count(Kind kind);

// A COM object of the double: IUnknown from ComObject, counted while it lives.
template <Kind kKind, class Interface, class... Bases>
class DoubleObject : public ComObject<Interface, Bases...> {
 protected:
  DoubleObject() { ++live_count(kKind); }
  ~DoubleObject() override { --live_count(kKind); }
};

struct ResponseRecord {
  int status = 0;
  std::string reason;
  Headers headers;
  Bytes body;
};

struct NavigationRecord {
  std::uint64_t id = 0;
  std::string uri;
  std::string by;  // "program" or "page"
  bool user_initiated = false;
  // starting, cancelled, pending, succeeded, failed, superseded
  std::string state = "starting";
  int web_error_status = 0;
  int http_status_code = 0;
  int redirects = 0;
  std::optional<ResponseRecord> document_response;
};

struct ResourceRecord {
  std::uint64_t id = 0;
  std::string uri;
  std::string method;
  int context = 0;
  bool deferred = false;
  bool completed = false;
  std::optional<ResponseRecord> response;  // none: the program set none
};

struct MessageRecord {
  std::string source;
  std::string json;
  bool delivered = false;
};

struct NewWindowRecord {
  std::string uri;
  bool handled = false;
  bool new_window_set = false;
};

// A page's alert, confirm, prompt or beforeunload question. With the engine's own dialogs (the
// default) the engine shows it and the test answers for the user; otherwise the program's
// ScriptDialogOpening handlers decide.
struct DialogRecord {
  std::uint64_t id = 0;
  std::string uri;
  int kind = 0;  // COREWEBVIEW2_SCRIPT_DIALOG_KIND
  std::string message;
  std::string default_text;
  std::string by;              // "engine" or "program"
  std::string state = "open";  // "open", "accepted" or "dismissed"
  std::string result_text;
};

// A page's permission request and what the program made of it. A request still in the state
// `default` once answered gets the engine's own prompt.
struct PermissionRecord {
  std::uint64_t id = 0;
  std::string uri;
  int kind = 0;  // COREWEBVIEW2_PERMISSION_KIND
  bool user_initiated = false;
  bool deferred = false;
  bool answered = false;
  std::string state = "default";  // "default", "allow" or "deny"
  bool handled = false;
};

// A download the page began, and what the program and the engine made of it.
struct DownloadRecord {
  std::uint64_t id = 0;
  std::string uri;
  std::string suggested_path;    // the engine's ResultFilePath as the event came
  std::string result_file_path;  // as the handlers left it
  bool handled = false;
  bool cancelled = false;
  bool deferred = false;
  std::string state = "starting";  // "cancelled", "completed" or "interrupted" at the end
  std::string written;             // the file written, empty for none
  std::size_t state_changed_handlers = 0;
  int cancel_calls = 0;
};

// A DevTools protocol method the program called, its parameters as the JSON text it passed.
struct DevToolsCall {
  std::string method;
  std::string params;
};

// The recording mode's answer to a DevTools method, set by the test: a result object (JSON
// text), or the message of a protocol error.
struct DevToolsAnswer {
  std::string result = "{}";
  std::optional<std::string> error;
};

// Handlers the program registered for one event, with their tokens.
template <class Handler>
class HandlerList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, std::int64_t& next_token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next_token;
    entries_.push_back({token->value, ComPtr<Handler>(handler)});
    return S_OK;
  }
  // Removing an unknown token is no error, as with the engine. The removed handlers are handed
  // to the caller, to be released outside the engine's lock.
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> remove(EventRegistrationToken token) {
    std::vector<std::pair<std::int64_t, ComPtr<Handler>>> removed;
    std::erase_if(entries_, [&](auto& entry) {
      if (entry.first != token.value) return false;
      removed.push_back(std::move(entry));
      return true;
    });
    return removed;
  }
  std::vector<ComPtr<Handler>> snapshot() const {
    std::vector<ComPtr<Handler>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  std::size_t size() const { return entries_.size(); }
  // Handed to the caller, so they are released outside the engine's lock.
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> take() { return std::move(entries_); }

 private:
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> entries_;
};

class WebView;   // the ICoreWebView2 object
class PageLink;  // the Chromium mode's page

// One web view with its controller: everything both COM objects share, under Engine::mutex.
struct WebViewModel {
  std::size_t index = 0;
  HWND parent = nullptr;
  HWND host = nullptr;  // the child window standing where the page would be drawn
  RECT bounds{};
  bool visible = true;
  double zoom_factor = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  bool closed = false;
  int focus_moves = 0;
  int parent_moves = 0;

  // Settings by property name, with the engine's defaults.
  std::vector<std::pair<std::string, bool>> settings;
  std::wstring user_agent;

  std::vector<std::pair<std::string, std::string>> scripts_added;  // id, script
  std::vector<std::string> scripts_removed;
  std::vector<std::string> scripts_executed;
  std::vector<std::pair<std::string, int>> filters;  // uri pattern, context
  std::vector<NavigationRecord> navigations;
  std::vector<ResourceRecord> resources;
  std::vector<MessageRecord> messages;
  std::vector<NewWindowRecord> new_windows;
  std::vector<DialogRecord> dialogs;
  std::vector<PermissionRecord> permissions;
  std::uint64_t next_permission = 0;
  std::vector<DownloadRecord> downloads;
  std::uint64_t next_download = 0;
  // The engine's own dialogs still open, by id: how to answer them.
  std::map<std::uint64_t, std::function<void(bool accept, const std::string& text)>> open_dialogs;
  std::uint64_t next_dialog = 0;
  std::string source = "about:blank";
  // The recording mode's page guards its leaving with a beforeunload handler: "" (none), "asks"
  // (the engine asks before a navigation of the program starts) or "hangs" (the handler never
  // returns, so the navigation never starts).
  std::string unload_guard;

  std::int64_t next_token = 0;
  std::uint64_t next_navigation = 0;
  std::uint64_t next_resource = 0;
  int next_script = 0;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  HandlerList<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> process_failed;
  HandlerList<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  HandlerList<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;
  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed;

  // The recording mode's history: its entries, the one shown, and the program's moves through it
  // ("back", "forward").
  std::vector<std::string> history;
  std::size_t history_at = 0;
  std::vector<std::string> history_moves;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> download_starting;
  // The DevTools protocol: the program's calls in order, the test's answers by method, and the
  // handlers of each event name (through its receivers).
  std::vector<DevToolsCall> devtools_calls;
  std::map<std::string, DevToolsAnswer> devtools_answers;
  std::map<std::string, HandlerList<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>>
      devtools_events;

  // The ICoreWebView2 object, while it lives; the sender of every event.
  WebView* web_view = nullptr;
  // The controller, while it lives; the sender of AcceleratorKeyPressed.
  ICoreWebView2Controller* controller = nullptr;
  // In the Chromium mode, the real page behind this web view; null in the recording mode.
  std::shared_ptr<PageLink> page;

  bool setting(const std::string& name) const;
};

struct EnvironmentRecord {
  std::string browser_folder;
  std::string user_data_folder;
  std::string additional_browser_arguments;
  std::string language;
  std::string target_compatible_browser_version;
  bool allow_single_sign_on = false;
  bool options_given = false;
};

class Engine {
 public:
  static Engine& get();

  // Reads the double's settings from the environment and connects the control channel, once.
  void start();
  bool runtime_missing() const { return runtime_missing_; }
  // A response status that CreateWebResourceResponse refuses, as an engine that cannot build the
  // response would; 0 for none.
  int refused_response_status() const { return refused_response_status_; }
  // The HRESULT that creating a controller completes with instead of a controller; 0 for none.
  HRESULT controller_failure() const { return controller_failure_; }
  // From now on, as an engine whose browser can no longer be started for a window.
  void fail_controllers_with(HRESULT failure) { controller_failure_ = failure; }
  // The Chromium adapter's address ("127.0.0.1:port"), empty in the recording mode.
  const std::string& chromium_address() const { return chromium_address_; }

  // The thread that created the environment; every event and completion is posted to it.
  void adopt_ui_thread();
  bool on_ui_thread() const { return GetCurrentThreadId() == ui_thread_.load(); }
  // Runs `task` on the UI thread from its message queue, never inside the caller's call.
  bool post(std::function<void()> task);

  // A breach of the documented contract by the program, reported to the test.
  void violation(std::string text);
  // Checks the calling thread for a method of the web view; records a breach.
  HRESULT check_ui_thread(const char* method);

  std::mutex mutex;
  std::optional<EnvironmentRecord> environment;
  std::vector<std::shared_ptr<WebViewModel>> web_views;
  std::vector<std::string> violations;

  // The web view the test drives: the newest one not closed.
  std::shared_ptr<WebViewModel> current_web_view();

  // The report of live objects and violations, written at the end of the process.
  std::string report() const;
  void write_report_at_exit() const;

 private:
  Engine() = default;
  std::once_flag started_;
  bool runtime_missing_ = false;
  int refused_response_status_ = 0;
  std::atomic<HRESULT> controller_failure_ = S_OK;
  std::string chromium_address_;
  std::wstring report_path_;
  std::atomic<DWORD> ui_thread_{0};
  HWND ui_window_ = nullptr;
};

// UTF-16 from the program, UTF-8 in the records.
std::string narrow(LPCWSTR text);
// A CoTaskMemAlloc copy for an LPWSTR* out parameter.
HRESULT copy_out(const std::string& text, LPWSTR* out);
HRESULT copy_out(const std::wstring& text, LPWSTR* out);
// A BOOL out parameter.
HRESULT copy_bool(bool value, BOOL* out);

// A method the double does not provide: reported as a breach, failed with E_NOTIMPL.
HRESULT not_provided(const char* method);

// The engine's wildcard filters: "*" any run of characters, "?" one character.
bool wildcard_match(const std::string& pattern, const std::string& text);

}  // namespace kelvo::webview2::fake
