// The controller, the web view and its settings. The page itself is a plain child window of the
// parent, painted in the default background colour, where the engine would draw.

#include "double_web_view.h"

#include <utility>

#include "base/win32/wide_text.h"
#include "double_browser_keys.h"
#include "double_devtools.h"
#include "double_events.h"
#include "double_page_link.h"

namespace kelvo::webview2::fake {
namespace {

using nlohmann::json;

// The Chromium mode's page, or null (under Engine::mutex).
std::shared_ptr<PageLink> page_of(const WebViewModel& model) {
  return model.page;
}

// Tells the browser behind the web view what the program changed; nothing in the recording mode.
void tell_page(const std::shared_ptr<WebViewModel>& model, json request) {
  // The pointer is copied under the mutex and used after it. The copy keeps the link alive if
  // close_model takes it out of the model in between, and the request is sent without the mutex
  // held. Callers must have released the mutex, as it is taken here.
  std::shared_ptr<PageLink> page;
  {
    std::lock_guard lock(Engine::get().mutex);
    page = page_of(*model);
  }
  if (page) page->request(std::move(request));
}

// Describes the complete filter list, not just the change, so the browser can replace what it had.
// The caller holds Engine::mutex while the list is read. One filter "a*" for context 0 gives a
// "filters" member of [["a*", 0]].
json filters_request(const WebViewModel& model) {
  // Made an array explicitly, because a default json value is null and an empty filter list has to
  // go out as [].
  json filters = json::array();
  for (const auto& [uri, context] : model.filters) filters.push_back({uri, context});
  return {{"op", "filters"}, {"filters", filters}};
}

constexpr wchar_t kHostClass[] = L"KelvoWebView2DoubleHost";
// The answer of the web view and the controller to most calls made after the web view was closed.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// COLORREF has no room for alpha, so it is dropped here; the browser is told the alpha separately.
COLORREF colour_of(const COREWEBVIEW2_COLOR& colour) {
  return RGB(colour.R, colour.G, colour.B);
}

LRESULT CALLBACK host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT area;
    GetClientRect(window, &area);
    // The window class has no background brush, so the fill has to be done here. The brush is made
    // for this one fill and must be deleted again, or each erase would leak a GDI object.
    HBRUSH brush =
        CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
    DeleteObject(brush);
    // Nonzero tells Windows that the background is done.
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_host(HWND parent, const COREWEBVIEW2_COLOR& background) {
  // A local static is initialised once, on the first call, so the class is registered once however
  // many web views are made. Registering the same name again would fail.
  static const ATOM registered = [] {
    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof(host_class);
    host_class.lpfnWndProc = host_proc;
    host_class.hInstance = GetModuleHandleW(nullptr);
    host_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    host_class.lpszClassName = kHostClass;
    return RegisterClassExW(&host_class);
  }();
  (void)registered;
  // Starts at zero size, so nothing shows until put_Bounds gives it an area. WS_CLIPSIBLINGS keeps
  // it from painting over sibling windows that lie above it.
  HWND host = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                              0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The colour can only be attached once the window exists. If creation failed, null is returned
  // and stored, and the code that uses the host checks for null.
  if (host != nullptr)
    SetWindowLongPtrW(host, GWLP_USERDATA, static_cast<LONG_PTR>(colour_of(background)));
  return host;
}

// Ends the web view: its handlers are let go and the page disappears.
void close_model(WebViewModel& model) {
  // These locals take over the handlers, and they live outside the locked block so that the
  // references are dropped when the function ends. Letting go of a handler can run the program's
  // own destructors, which may call back into the double, so it must not happen under the mutex.
  HWND host = nullptr;
  decltype(model.navigation_starting.take()) starting;
  decltype(model.navigation_completed.take()) completed;
  decltype(model.web_message_received.take()) messages;
  decltype(model.web_resource_requested.take()) resources;
  decltype(model.new_window_requested.take()) windows;
  decltype(model.context_menu_requested.take()) menus;
  decltype(model.accelerator_key_pressed.take()) keys;
  decltype(model.permission_requested.take()) permissions;
  decltype(model.download_starting.take()) downloads;
  DevToolsHandlers devtools;
  std::shared_ptr<PageLink> page;
  {
    std::lock_guard lock(Engine::get().mutex);
    // Tested and set under one lock, so the work is done once although Close, the controller's
    // destructor and end_browser_process can all arrive here for the same model.
    if (model.closed) return;
    model.closed = true;
    // Emptied in the model before the window is destroyed, so nothing that reads the host
    // afterwards gets a dead handle.
    host = std::exchange(model.host, nullptr);
    starting = model.navigation_starting.take();
    completed = model.navigation_completed.take();
    messages = model.web_message_received.take();
    resources = model.web_resource_requested.take();
    windows = model.new_window_requested.take();
    menus = model.context_menu_requested.take();
    keys = model.accelerator_key_pressed.take();
    permissions = model.permission_requested.take();
    downloads = model.download_starting.take();
    devtools = take_devtools_handlers(model);
    // Leaves the model without a page, so a later tell_page does nothing.
    page = std::move(model.page);
  }
  // The link and the window are closed outside the mutex. DestroyWindow sends messages before it
  // returns, and code that handles them may need the mutex.
  if (page) page->close();
  // A parent that is destroyed takes its child windows with it, so the host may already be gone by
  // now.
  if (host != nullptr && IsWindow(host)) DestroyWindow(host);
}

// Holds no values of its own. They live in the model, so several Settings objects from
// get_Settings show the same state, and one that outlives the web view still has something to
// read.
class Settings final
    : public DoubleObject<Kind::settings, ICoreWebView2Settings2, ICoreWebView2Settings> {
 public:
  explicit Settings(std::shared_ptr<WebViewModel> model) : model_(std::move(model)) {}

// Makes the getter and setter of one on/off setting. The name is turned into text and serves both
// as the key in the model's settings and as the method name for the thread check, so it must match
// the key that make_controller enters.
#define KELVO_SETTING(name)                                    \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    return get(#name, value);                                  \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    return put(#name, value);                                  \
  }
  KELVO_SETTING(IsScriptEnabled)
  KELVO_SETTING(IsWebMessageEnabled)
  KELVO_SETTING(AreDefaultScriptDialogsEnabled)
  KELVO_SETTING(IsStatusBarEnabled)
  KELVO_SETTING(AreDevToolsEnabled)
  KELVO_SETTING(AreDefaultContextMenusEnabled)
  KELVO_SETTING(AreHostObjectsAllowed)
  KELVO_SETTING(IsZoomControlEnabled)
  KELVO_SETTING(IsBuiltInErrorPageEnabled)
#undef KELVO_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    if (auto check = Engine::get().check_ui_thread("get_UserAgent"); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    return copy_out(model_->user_agent, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (auto check = Engine::get().check_ui_thread("put_UserAgent"); FAILED(check)) return check;
    // Checked before the assignment below, as a string cannot be assigned from a null pointer.
    if (value == nullptr) return E_INVALIDARG;
    {
      std::lock_guard lock(Engine::get().mutex);
      model_->user_agent = value;
    }
    // Sent after the block above has released the mutex, because tell_page takes it again.
    tell_page(model_, {{"op", "user_agent"}, {"value", narrow(value)}});
    return S_OK;
  }

 private:
  // The pointer is checked first, then the thread, and the model is read only after both. Unlike
  // the web view's methods, this does not ask whether the web view has been closed.
  HRESULT get(const char* name, BOOL* value) {
    if (value == nullptr) return E_POINTER;
    if (auto check = Engine::get().check_ui_thread(name); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    *value = model_->setting(name);
    return S_OK;
  }
  // Changes the stored value and nothing else; the browser page is not told, in contrast to
  // put_UserAgent.
  HRESULT put(const char* name, BOOL value) {
    if (auto check = Engine::get().check_ui_thread(name); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    // Only a key that is already there is changed. A setting missing from the list in
    // make_controller would be ignored without an error.
    for (auto& [key, stored] : model_->settings)
      if (key == name) stored = value != FALSE;
    return S_OK;
  }

  std::shared_ptr<WebViewModel> model_;
};

}  // namespace

// The later interfaces are there so that the program's QueryInterface for them finds an engine that
// has them; what the double does not provide of them fails and is reported.
class WebView final
    : public DoubleObject<Kind::web_view, ICoreWebView2_11, ICoreWebView2, ICoreWebView2_2,
                          ICoreWebView2_3, ICoreWebView2_4, ICoreWebView2_5, ICoreWebView2_6,
                          ICoreWebView2_7, ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10> {
 public:
  // The model gets a plain pointer back to this object. A counted reference would form a ring,
  // since the web view itself holds the model, and neither would ever be freed.
  explicit WebView(std::shared_ptr<WebViewModel> model) : model_(std::move(model)) {
    std::lock_guard lock(Engine::get().mutex);
    model_->web_view = this;
  }
  ~WebView() override {
    // Cleared under the same mutex under which the event functions call sender_of, so they find
    // either a web view or null.
    std::lock_guard lock(Engine::get().mutex);
    model_->web_view = nullptr;
  }

  // Each call makes a new object on the same model and gives the caller its first reference.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (auto check = usable("get_Settings"); FAILED(check)) return check;
    if (settings == nullptr) return E_POINTER;
    *settings = new Settings(model_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (auto check = usable("get_Source"); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    return copy_out(model_->source, uri);
  }
  // With a browser page the address is handed over and the browser does the rest. Without one the
  // navigation is played by a posted task, which first consults the page's unload guard. In both
  // cases S_OK says that the request was accepted, not that the page has loaded.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (auto check = usable("Navigate"); FAILED(check)) return check;
    const std::string address = narrow(uri);
    // A crude test for a scheme: "about:blank" passes, while "example" is refused.
    if (address.find(':') == std::string::npos) return E_INVALIDARG;
    std::shared_ptr<PageLink> page;
    {
      std::lock_guard lock(Engine::get().mutex);
      page = page_of(*model_);
    }
    // The browser raises NavigationStarting itself once the navigation begins.
    if (page) {
      page->request({{"op", "navigate"}, {"uri", address}});
      return S_OK;
    }
    // Posted so that Navigate returns before the program's handlers are called. The task holds the
    // model rather than this object, so it does not depend on the web view still being there.
    Engine::get().post([model = model_, address] {
      std::string guard, source;
      {
        std::lock_guard lock(Engine::get().mutex);
        // Read when the task runs, not when Navigate was called, so a guard set in between takes
        // effect. Both strings are copied because the mutex is let go before any event is raised.
        guard = model->unload_guard;
        source = model->source;
      }
      // Plays a page that does not respond: no event is raised and the navigation does not begin.
      if (guard == "hangs") return;
      // Anything but "asks", including an empty guard, lets the navigation start at once.
      if (guard != "asks") {
        raise_navigation_starting(model, address, "program", false);
        return;
      }
      // The page is asked first; the navigation starts only once it lets go.
      raise_script_dialog(model, {source, COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, "", ""},
                          [model, address](bool leave, const std::string&) {
                            // Staying ends the matter: no NavigationStarting is raised, and the
                            // guard remains, so the next Navigate asks again.
                            if (!leave) return;
                            {
                              std::lock_guard lock(Engine::get().mutex);
                              // The guard belonged to the page that has just agreed to go. If it
                              // stayed, the next navigation would be questioned on that page's
                              // behalf.
                              model->unload_guard.clear();
                            }
                            raise_navigation_starting(model, address, "program", false);
                          });
    });
    return S_OK;
  }
  // Like the other stubs in this class, it ends in not_provided with its own name, so the report
  // says which call the program made.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
    return not_provided("NavigateToString");
  }

  // The event methods the double supports go through add and remove below, which do the checks and
  // the locking; what differs is the handler list and the name used in reports.
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    return add(model_->navigation_starting, "add_NavigationStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return remove(model_->navigation_starting, "remove_NavigationStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return not_provided("add_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return not_provided("remove_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return not_provided("add_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return not_provided("remove_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_provided("add_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return not_provided("remove_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return add(model_->navigation_completed, "add_NavigationCompleted", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return remove(model_->navigation_completed, "remove_NavigationCompleted", token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return not_provided("remove_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return not_provided("remove_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                          EventRegistrationToken* token) override {
    return add(model_->script_dialog_opening, "add_ScriptDialogOpening", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
    return remove(model_->script_dialog_opening, "remove_ScriptDialogOpening", token);
  }
  HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return add(model_->permission_requested, "add_PermissionRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return remove(model_->permission_requested, "remove_PermissionRequested", token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return add(model_->process_failed, "add_ProcessFailed", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return remove(model_->process_failed, "remove_ProcessFailed", token);
  }

  // Records the script under a new id and reports that id through the handler, later and never
  // from within this call. With a browser page the completion waits for the browser's answer;
  // without one it is posted straight away.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (auto check = usable("AddScriptToExecuteOnDocumentCreated"); FAILED(check)) return check;
    if (script == nullptr) return E_INVALIDARG;
    std::string id;
    std::shared_ptr<PageLink> page;
    {
      std::lock_guard lock(Engine::get().mutex);
      // The id is the decimal text of a counter that goes up with each script, so a removed
      // script's id is not used again.
      id = std::to_string(++model_->next_script);
      model_->scripts_added.emplace_back(id, narrow(script));
      page = page_of(*model_);
    }
    // The copy of the link taken under the mutex is used here without it. The handler is held by a
    // ComPtr in the callback, as the program may drop its own reference before the answer comes.
    if (page) {
      // Completed once the browser has the script for every new document.
      page->request({{"op", "add_script"}, {"script_id", id}, {"script", narrow(script)}},
                    [handler = ComPtr(handler), id](const json& answer) {
                      // An answer without an "ok" member counts as a failure.
                      const HRESULT result = answer.value("ok", false) ? S_OK : E_FAIL;
                      // The completion goes through Engine::post, the same way as without a page,
                      // rather than being called from the link's callback.
                      Engine::get().post([handler, id, result] {
                        if (handler)
                          handler->Invoke(result, std::wstring(id.begin(), id.end()).c_str());
                      });
                    });
      return S_OK;
    }
    if (handler != nullptr)
      Engine::get().post([handler = ComPtr(handler), id] {
        // The id consists of digits only, so widening it character by character is enough.
        handler->Invoke(S_OK, std::wstring(id.begin(), id.end()).c_str());
      });
    return S_OK;
  }
  // Takes the id that the completion handler of AddScriptToExecuteOnDocumentCreated received.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (auto check = usable("RemoveScriptToExecuteOnDocumentCreated"); FAILED(check)) return check;
    const std::string removed = narrow(id);
    {
      std::lock_guard lock(Engine::get().mutex);
      std::erase_if(model_->scripts_added,
                    [&](const auto& script) { return script.first == removed; });
      // The removal is noted even when the id was not known, and the call still succeeds, so a
      // test can see what the program asked for.
      model_->scripts_removed.push_back(removed);
    }
    tell_page(model_, {{"op", "remove_script"}, {"script_id", removed}});
    return S_OK;
  }
  // The script is recorded in both modes. The result is JSON text, delivered to the handler after
  // this call: the browser's own value if there is a page, otherwise a fixed null.
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (auto check = usable("ExecuteScript"); FAILED(check)) return check;
    if (script == nullptr) return E_INVALIDARG;
    std::shared_ptr<PageLink> page;
    {
      std::lock_guard lock(Engine::get().mutex);
      model_->scripts_executed.push_back(narrow(script));
      page = page_of(*model_);
    }
    // With a page the result has to come from the browser, so the handler waits inside the
    // callback. A null handler is allowed, and the script still runs.
    if (page) {
      page->request({{"op", "execute_script"}, {"script", narrow(script)}},
                    [handler = ComPtr(handler)](const json& answer) {
                      const HRESULT result = answer.value("ok", false) ? S_OK : E_FAIL;
                      // The text "null" stands in when the answer has no result, for instance
                      // after a failure, so the handler gets valid JSON either way.
                      const std::string value = answer.value("result", std::string("null"));
                      Engine::get().post([handler, result, value] {
                        if (handler) handler->Invoke(result, to_wide(value).c_str());
                      });
                    });
      return S_OK;
    }
    // No page runs here: every script's result is JSON null.
    if (handler != nullptr)
      Engine::get().post([handler = ComPtr(handler)] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return not_provided("CapturePreview");
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return not_provided("Reload"); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
    return not_provided("PostWebMessageAsJson");
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
    return not_provided("PostWebMessageAsString");
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return add(model_->web_message_received, "add_WebMessageReceived", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return remove(model_->web_message_received, "remove_WebMessageReceived", token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR params,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    return call_devtools_method(model_, method, params, handler);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
    return not_provided("get_BrowserProcessId");
  }
  // The four history methods share history_step: the step is -1 for back and 1 for forward, and
  // the pointer decides between asking and moving.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
    return history_step("get_CanGoBack", -1, can);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
    return history_step("get_CanGoForward", 1, can);
  }
  // No pointer is passed, which makes history_step move instead of only asking.
  HRESULT STDMETHODCALLTYPE GoBack() override { return history_step("GoBack", -1, nullptr); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return history_step("GoForward", 1, nullptr); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    return make_devtools_event_receiver(model_, name, receiver);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return not_provided("Stop"); }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return add(model_->new_window_requested, "add_NewWindowRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return remove(model_->new_window_requested, "remove_NewWindowRequested", token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_provided("add_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return not_provided("remove_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override {
    return not_provided("get_DocumentTitle");
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return not_provided("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return not_provided("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    return not_provided("OpenDevToolsWindow");
  }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return not_provided("add_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return not_provided("remove_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
    return not_provided("get_ContainsFullScreenElement");
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return add(model_->web_resource_requested, "add_WebResourceRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return remove(model_->web_resource_requested, "remove_WebResourceRequested", token);
  }
  // A filter is an address pattern and a resource context. It is kept in the model, where
  // filter_takes reads it, and the browser is sent the new list if there is one.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (auto check = usable("AddWebResourceRequestedFilter"); FAILED(check)) return check;
    // The first and the last context are themselves valid. ALL is the lowest value and makes a
    // filter fit any kind of resource.
    if (uri == nullptr || context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
        context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER)
      return E_INVALIDARG;
    json request;
    {
      std::lock_guard lock(Engine::get().mutex);
      // No check for duplicates: adding the same filter twice stores it twice.
      model_->filters.emplace_back(narrow(uri), context);
      // Built under the same lock as the change, so the message matches the list as it stands. It
      // is sent afterwards, because tell_page takes the mutex itself.
      request = filters_request(*model_);
    }
    tell_page(model_, std::move(request));
    return S_OK;
  }
  // The pattern is compared as text and not matched, so removing "a*" does not touch a filter
  // "ab".
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (auto check = usable("RemoveWebResourceRequestedFilter"); FAILED(check)) return check;
    json request;
    std::size_t removed;
    {
      std::lock_guard lock(Engine::get().mutex);
      const auto filter = std::make_pair(narrow(uri), static_cast<int>(context));
      // Erases all equal entries. A filter added twice is gone after one call with S_OK, and a
      // second call finds nothing and returns E_INVALIDARG.
      removed = std::erase(model_->filters, filter);
      request = filters_request(*model_);
    }
    tell_page(model_, std::move(request));
    return removed > 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_provided("add_WindowCloseRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return not_provided("remove_WindowCloseRequested");
  }

  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_WebResourceResponseReceived");
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override {
    return not_provided("remove_WebResourceResponseReceived");
  }
  HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return not_provided("NavigateWithWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return not_provided("add_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override {
    return not_provided("remove_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override {
    return not_provided("get_CookieManager");
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override {
    return not_provided("get_Environment");
  }
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override {
    return not_provided("TrySuspend");
  }
  HRESULT STDMETHODCALLTYPE Resume() override { return not_provided("Resume"); }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override {
    return not_provided("get_IsSuspended");
  }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return not_provided("SetVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override {
    return not_provided("ClearVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override {
    return not_provided("add_FrameCreated");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override {
    return not_provided("remove_FrameCreated");
  }
  // The event is recorded like the others; the handler list goes to close_model when the web view
  // ends.
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return add(model_->download_starting, "add_DownloadStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return remove(model_->download_starting, "remove_DownloadStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_ClientCertificateRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override {
    return not_provided("remove_ClientCertificateRequested");
  }
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override {
    return not_provided("OpenTaskManagerWindow");
  }
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return not_provided("PrintToPdf");
  }
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_provided("add_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override {
    return not_provided("remove_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return not_provided("get_IsMuted"); }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return not_provided("put_IsMuted"); }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override {
    return not_provided("remove_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override {
    return not_provided("get_IsDocumentPlayingAudio");
  }
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
      EventRegistrationToken*) override {
    return not_provided("add_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE
  remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override {
    return not_provided("remove_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override {
    return not_provided("get_IsDefaultDownloadDialogOpen");
  }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
    return not_provided("OpenDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override {
    return not_provided("CloseDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return not_provided("get_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    return not_provided("put_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override {
    return not_provided("get_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override {
    return not_provided("put_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*) override {
    return not_provided("add_BasicAuthenticationRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override {
    return not_provided("remove_BasicAuthenticationRequested");
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return not_provided("CallDevToolsProtocolMethodForSession");
  }
  // This event belongs to the last interface the class offers, and is registered in the same way
  // as those of the first.
  HRESULT STDMETHODCALLTYPE
  add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return add(model_->context_menu_requested, "add_ContextMenuRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override {
    return remove(model_->context_menu_requested, "remove_ContextMenuRequested", token);
  }

 private:
  // Asks (`can` given) or moves through the recording mode's history; the Chromium mode's
  // history is the browser's, which the double does not follow.
  HRESULT history_step(const char* method, int step, BOOL* can) {
    // usable releases the mutex before it returns, so it can be taken again below; the order of
    // the two must stay.
    if (auto check = usable(method); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    // Refused for questions as well as moves: the model's history would say nothing about where
    // the browser really is.
    if (model_->page) {
      Engine::get().violation(std::string(method) + " is not provided in the Chromium mode");
      return E_NOTIMPL;
    }
    // Asking leaves the position alone and succeeds whether or not there is an entry to go to; the
    // answer is in the output.
    if (can != nullptr) {
      *can = can_go(*model_, step);
      return S_OK;
    }
    // Moving where there is no entry fails with E_FAIL. Both can_go and go work on the model with
    // the mutex already held.
    return go(*model_, step) ? S_OK : E_FAIL;
  }
  // The check most methods begin with: the right thread first, then a web view that is still open.
  // The mutex is held only for the look at `closed`, so the caller locks again for its own work.
  HRESULT usable(const char* method) {
    if (auto check = Engine::get().check_ui_thread(method); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    return model_->closed ? kClosed : S_OK;
  }
  // Shared by the supported events. The handler type is deduced from the list and the pointer
  // together, so a handler cannot be put into another event's list.
  template <class Handler>
  HRESULT add(HandlerList<Handler>& list, const char* method, Handler* handler,
              EventRegistrationToken* token) {
    if (auto check = usable(method); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    // The lists are given the model's one token counter instead of keeping their own.
    return list.add(handler, token, model_->next_token);
  }
  // Only the thread is checked, not whether the web view is closed, so a program may still
  // unregister during its clean-up after Close. A token that is not in the list is no error
  // either.
  template <class Handler>
  HRESULT remove(HandlerList<Handler>& list, const char* method, EventRegistrationToken token) {
    if (auto check = Engine::get().check_ui_thread(method); FAILED(check)) return check;
    decltype(list.take()) removed;  // released after the lock
    // Locals are destroyed in reverse order, so the lock goes first and the handler after it.
    // Swapping these two declarations would release the program's handler while the mutex is held.
    std::lock_guard lock(Engine::get().mutex);
    removed = list.remove(token);
    return S_OK;
  }

  std::shared_ptr<WebViewModel> model_;
};

namespace {

// Ties together the model, the web view and the environment. It owns a reference to the web view,
// which the program fetches with get_CoreWebView2, and drives the host window that stands for the
// page. The program may keep the web view longer than the controller; its calls then find the
// model closed.
class Controller final
    : public DoubleObject<Kind::controller, ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  Controller(std::shared_ptr<WebViewModel> model, ComPtr<ICoreWebView2Environment> environment)
      : model_(std::move(model)),
        web_view_(ComPtr<WebView>::adopt(new WebView(model_))),
        environment_(std::move(environment)) {
    // The web view was built in the initialiser list, where its constructor took and released this
    // mutex, so it is free again here. The pointer stored is not counted, as the controller
    // already holds the model.
    std::lock_guard lock(Engine::get().mutex);
    model_->controller = this;
  }
  // The last reference to a controller closes its web view, as Close would.
  ~Controller() override {
    // Runs before the mutex is taken, since close_model locks for itself. After an explicit Close
    // it returns at once.
    close_model(*model_);
    std::lock_guard lock(Engine::get().mutex);
    model_->controller = nullptr;
  }

  // The getters check the output pointer here and leave the thread, the lock and the closed state
  // to read(), which runs the small lambda only if all is well.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    return read("get_IsVisible", [&] { *visible = model_->visible; });
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    HWND host = nullptr;
    if (auto result = change("put_IsVisible",
                             [&] {
                               model_->visible = visible != FALSE;
                               // The handle is taken along under the mutex and used after it.
                               // ShowWindow, MoveWindow and SetFocus send messages before they
                               // return, and their handlers may call back into the double.
                               host = model_->host;
                             });
        FAILED(result))
      return result;
    // SW_SHOWNA shows the window without activating it, so making the page visible does not take
    // the focus away.
    if (host != nullptr) ShowWindow(host, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    return read("get_Bounds", [&] { *bounds = model_->bounds; });
  }
  // Keeps the rectangle as given, moves the host window and tells the browser the new size. The
  // position matters only to the host, which is placed in the parent's client coordinates.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    HWND host = nullptr;
    if (auto result = change("put_Bounds",
                             [&] {
                               model_->bounds = bounds;
                               host = model_->host;
                             });
        FAILED(result))
      return result;
    // MoveWindow wants width and height, not the far corner: left 10 and right 810 make a width of
    // 800.
    if (host != nullptr)
      MoveWindow(host, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    // The browser's page takes the controller's size.
    tell_page(model_, {{"op", "bounds"},
                       {"width", bounds.right - bounds.left},
                       {"height", bounds.bottom - bounds.top}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (zoom == nullptr) return E_POINTER;
    return read("get_ZoomFactor", [&] { *zoom = model_->zoom_factor; });
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    // The test comes before the thread and closed checks, so a zoom of 0 or less gets E_INVALIDARG
    // in any state. An accepted value is only recorded; the browser page is not told.
    if (zoom <= 0) return E_INVALIDARG;
    return change("put_ZoomFactor", [&] { model_->zoom_factor = zoom; });
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return not_provided("add_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return not_provided("remove_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    // The zoom goes first because it is the one that can be refused for its value, and a refusal
    // then leaves the bounds as they were.
    if (auto result = put_ZoomFactor(zoom); FAILED(result)) return result;
    return put_Bounds(bounds);
  }
  // The reason for the move is not looked at. The call is counted in the model and the host window
  // gets the keyboard focus.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    HWND host = nullptr;
    if (auto result = change("MoveFocus",
                             [&] {
                               ++model_->focus_moves;
                               host = model_->host;
                             });
        FAILED(result))
      return result;
    if (host != nullptr) SetFocus(host);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return not_provided("add_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return not_provided("remove_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return not_provided("add_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
    return not_provided("remove_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return not_provided("add_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
    return not_provided("remove_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    // The pointers are checked here because the lambda below does not pass on what the list's add
    // returns.
    if (handler == nullptr || token == nullptr) return E_POINTER;
    return change("add_AcceleratorKeyPressed",
                  [&] { model_->accelerator_key_pressed.add(handler, token, model_->next_token); });
  }
  // Works after Close as well, which change() would refuse, so it makes its own thread check.
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    if (auto check = Engine::get().check_ui_thread("remove_AcceleratorKeyPressed"); FAILED(check))
      return check;
    decltype(model_->accelerator_key_pressed.take()) removed;  // released after the lock
    // Declared after `removed` on purpose: the lock is destroyed first, and the handler is let go
    // without the mutex.
    std::lock_guard lock(Engine::get().mutex);
    removed = model_->accelerator_key_pressed.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    return read("get_ParentWindow", [&] { *parent = model_->parent; });
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override {
    return not_provided("put_ParentWindow");
  }
  // Nothing needs to move, as the host is a child window and follows its parent. The count shows
  // that the program made the call.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return change("NotifyParentWindowPositionChanged", [&] { ++model_->parent_moves; });
  }
  // May be called again: close_model does nothing the second time, and the result is S_OK both
  // times.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (auto check = Engine::get().check_ui_thread("Close"); FAILED(check)) return check;
    close_model(*model_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (web_view == nullptr) return E_POINTER;
    *web_view = nullptr;
    // An empty step uses read() for its checks alone. The output was set to null before, so a
    // failed call does not leave the caller with an old pointer.
    if (auto result = read("get_CoreWebView2", [] {}); FAILED(result)) return result;
    *web_view = ComPtr<ICoreWebView2>(web_view_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
    if (colour == nullptr) return E_POINTER;
    return read("get_DefaultBackgroundColor", [&] { *colour = model_->background; });
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    // The engine takes only opaque or fully transparent backgrounds.
    if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
    HWND host = nullptr;
    if (auto result = change("put_DefaultBackgroundColor",
                             [&] {
                               model_->background = colour;
                               // As in put_Bounds, the window is used only after the mutex has
                               // been released.
                               host = model_->host;
                             });
        FAILED(result))
      return result;
    if (host != nullptr) {
      // host_proc reads the colour from here at the next erase, so an existing window changes
      // without being made anew.
      SetWindowLongPtrW(host, GWLP_USERDATA, static_cast<LONG_PTR>(colour_of(colour)));
      // The last argument asks for the background to be erased, which is the message host_proc
      // paints on. With FALSE the old colour would stay.
      InvalidateRect(host, nullptr, TRUE);
    }
    // The browser gets all four parts, so it can tell a transparent background from an opaque one,
    // which the host window cannot show.
    tell_page(model_, {{"op", "background"}, {"rgba", {colour.R, colour.G, colour.B, colour.A}}});
    return S_OK;
  }

 private:
  // Runs `step` under the mutex if the thread is right and the web view is open, and returns the
  // error otherwise without running it. The step should do no more than copy to or from the model;
  // window calls and tell_page belong after it.
  template <class Step>
  HRESULT read(const char* method, Step step) {
    if (auto check = Engine::get().check_ui_thread(method); FAILED(check)) return check;
    std::lock_guard lock(Engine::get().mutex);
    if (model_->closed) return kClosed;
    step();
    return S_OK;
  }
  // The same as read(); the separate name shows at the call that the step alters the model.
  template <class Step>
  HRESULT change(const char* method, Step step) {
    return read(method, step);
  }

  // Declared before web_view_ because members are initialised in this order and the web view is
  // built from it.
  std::shared_ptr<WebViewModel> model_;
  ComPtr<WebView> web_view_;
  // Held for its reference alone, which keeps the environment alive as long as the controller.
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace

// Puts a web view together in order: the model with its defaults, the host window, the browser if
// one is configured, the entry in the engine's list, and last the controller, which creates the
// web view object. The caller receives the only reference to the controller, and dropping it
// closes the web view.
ComPtr<ICoreWebView2Controller> make_controller(HWND parent,
                                                ComPtr<ICoreWebView2Environment> environment) {
  auto model = std::make_shared<WebViewModel>();
  model->parent = parent;
  // These keys are the names KELVO_SETTING turns into text. A setting added there needs its entry
  // here, or its setter has nothing to change.
  model->settings = {{"IsScriptEnabled", true},
                     {"IsWebMessageEnabled", true},
                     {"AreDefaultScriptDialogsEnabled", true},
                     {"IsStatusBarEnabled", true},
                     {"AreDevToolsEnabled", true},
                     {"AreDefaultContextMenusEnabled", true},
                     {"AreHostObjectsAllowed", true},
                     {"IsZoomControlEnabled", true},
                     {"IsBuiltInErrorPageEnabled", true}};
  model->user_agent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      L"Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0";
  // The host gets the model's initial background, so its colour and get_DefaultBackgroundColor
  // agree from the start.
  model->host = create_host(parent, model->background);
  // An address selects the Chromium mode. Without one the page stays null, and the methods that
  // look for a page take their recording path.
  if (const auto& address = Engine::get().chromium_address(); !address.empty()) {
    // A browser of its own behind this web view, with the engine's user agent from the start.
    model->page = PageLink::connect(address, model);
    // The connection may give no page, in which case there is nobody to tell and the web view
    // behaves as in the recording mode.
    if (model->page)
      model->page->request({{"op", "user_agent"}, {"value", narrow(model->user_agent.c_str())}});
  }
  {
    std::lock_guard lock(Engine::get().mutex);
    // Taken before the model is added, so it is the model's own place in the list: 0 for the
    // first, 2 when two are already there. Both steps need the same lock, or two web views could
    // get one index.
    model->index = Engine::get().web_views.size();
    Engine::get().web_views.push_back(model);
  }
  return ComPtr<ICoreWebView2Controller>::adopt(new Controller(model, std::move(environment)));
}

// Closes the web view from the browser's side. The controller and web view objects stay alive in
// the program's hands, and their checked calls then return the closed error.
void end_browser_process(WebViewModel& model) {
  close_model(model);
}

// Turns the model's plain pointer into a counted one, so the sender lasts for the whole event. The
// caller holds Engine::mutex, under which the web view's destructor clears the pointer.
ComPtr<ICoreWebView2> sender_of(const WebViewModel& model) {
  return ComPtr<ICoreWebView2>(model.web_view);
}

}  // namespace kelvo::webview2::fake
