#include "platform/win32/win32_web_view.h"

// after windows.h, which they need
#include <objbase.h>
#include <shlwapi.h>

#include <set>
#include <utility>

#include "base/status_reason.h"
#include "base/win32/wide_text.h"
#include "platform/main_thread.h"
#include "platform/win32/webview2/webview2_environment_options.h"
#include "platform/win32/webview2/webview2_handler.h"
#include "platform/win32/win32_browser_keys.h"
#include "platform/win32/win32_close_guard.h"
#include "platform/win32/win32_context_menu.h"
#include "platform/win32/win32_outside_documents.h"
#include "platform/win32/win32_permissions.h"
#include "platform/win32/win32_script_dialogs.h"
#include "platform/window_registry.h"

namespace kelvo {
namespace {

using namespace webview2;

std::string take(const CoTaskString& text) {
  return to_utf8(text.view());
}

std::vector<std::uint8_t> read_stream(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  std::uint8_t buffer[8192];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0)
    bytes.insert(bytes.end(), buffer, buffer + read);
  return bytes;
}

Headers read_headers(ICoreWebView2HttpRequestHeaders* headers) {
  Headers read;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (headers == nullptr || FAILED(headers->GetIterator(iterator.put())) || !iterator) return read;
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    CoTaskString name, value;
    if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put())))
      read.emplace_back(take(name), take(value));
    if (FAILED(iterator->MoveNext(&has)) || !has) break;
  }
  return read;
}

// The registration whose origin the address is under, or null.
const SchemeRegistration* scheme_for(const std::vector<SchemeRegistration>& schemes,
                                     std::string_view uri) {
  for (const auto& scheme : schemes) {
    if (!uri.starts_with(scheme.origin)) continue;
    const auto rest = uri.substr(scheme.origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
      return &scheme;
  }
  return nullptr;
}

// Where the close guard sends the page to ask it: under the local pages' origin, never loaded.
std::string leave_address(const std::vector<SchemeRegistration>& schemes,
                          const std::string& first) {
  const SchemeRegistration* local = scheme_for(schemes, first);
  return (local != nullptr ? local->origin : first) + "/?leaving";
}

// Everything the web view keeps, on the main thread only. Handlers hold it weakly: the engine
// holds them until the controller closes.
class WebViewState final : public std::enable_shared_from_this<WebViewState> {
 public:
  WebViewState(Win32WebViewParts parts, const WindowSpec& spec, std::function<void()> close_window)
      : parts_(std::move(parts)),
        close_guard_(spec.web_features, parts_.loop, leave_address(parts_.schemes, spec.url),
                     std::move(close_window)),
        features_(spec.web_features),
        permissions_(spec.web_features, parts_.loop),
        outside_documents_(
            std::make_shared<Win32OutsideDocuments>(spec.web_features, parts_.desktop)),
        label_(spec.label),
        user_agent_(spec.user_agent),
        devtools_(spec.devtools),
        zoom_hotkeys_(spec.zoom_hotkeys),
        background_(spec.background),
        pending_url_(spec.url) {
    for (const auto& script : spec.init_scripts) scripts_.push_back(frame_guarded_script(script));
  }

  // What the title bar strip has the window do while a page dialog is open.
  void use_title_bar(Win32DialogTitleBar::Window window) { title_bar_window_ = std::move(window); }

  HRESULT start(HWND window) {
    window_ = window;
    if (!script_dialogs_)
      script_dialogs_ = std::make_unique<Win32ScriptDialogs>(features_, window, title_bar_window_);
    auto options = make_environment_options({kDefaultBrowserArguments, L"", L"", false});
    std::weak_ptr<WebViewState> weak = weak_from_this();
    return parts_.loader.create_environment(
        parts_.profile_folder.wstring(), options.get(),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [weak, window](HRESULT result, ICoreWebView2Environment* environment) {
              auto self = weak.lock();
              if (!self || self->closed_) return S_OK;
              if (FAILED(result) || environment == nullptr)
                return self->fail(describe({StartFailure::Step::create_environment, result}));
              self->environment_ = ComPtr(environment);
              const HRESULT asked = environment->CreateCoreWebView2Controller(
                  window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                              [weak](HRESULT created, ICoreWebView2Controller* controller) {
                                auto state = weak.lock();
                                if (!state) return S_OK;
                                if (FAILED(created) || controller == nullptr)
                                  return state->fail("the web view could not be created (" +
                                                     std::to_string(created) + ")");
                                state->set_up(ComPtr(controller));
                                return S_OK;
                              })
                              .get());
              if (FAILED(asked))
                return self->fail("the web view could not be created (" + std::to_string(asked) +
                                  ")");
              return S_OK;
            })
            .get());
  }

  // Runs once the engine's window is in the client area.
  void on_engine_window_placed(std::function<void()> placed) {
    engine_window_placed_ = std::move(placed);
  }

  void navigate(const std::string& url) {
    if (!ready_) {
      pending_url_ = url;
      return;
    }
    web_view_->Navigate(to_wide(url).c_str());
  }

  void evaluate_script(const std::string& script) {
    // Before the first page there is nothing to run it in.
    if (ready_) web_view_->ExecuteScript(to_wide(script).c_str(), nullptr);
  }

  void place(const RECT& bounds, bool visible) {
    bounds_ = bounds;
    visible_ = visible;
    if (script_dialogs_) script_dialogs_->place(bounds);
    if (!controller_) return;
    controller_->put_Bounds(bounds);
    controller_->put_IsVisible(visible);
  }

  void window_moved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }

  void take_focus() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  bool may_close() {
    // An open page dialog is answered as refused first: the page's script goes on, and its
    // beforeunload guard can then be asked as for any close.
    if (script_dialogs_) script_dialogs_->dismiss();
    return close_guard_.may_close(ready_ ? web_view_.get() : nullptr, window_);
  }

  void close() {
    closed_ = true;
    let_engine_go();
  }

  // A responder's answer, back on the main thread.
  void answer(std::uint64_t id, const SchemeResponse& response) {
    auto found = pending_requests_.find(id);
    if (found == pending_requests_.end()) return;
    const PendingRequest pending = std::move(found->second);
    pending_requests_.erase(found);
    auto stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> made;
    if (environment_ && stream &&
        SUCCEEDED(environment_->CreateWebResourceResponse(
            stream.get(), response.status, to_wide(status_reason(response.status)).c_str(),
            joined_response_headers(response.headers).c_str(), made.put()))) {
      pending.args->put_Response(made.get());
      pending.deferral->Complete();
      return;
    }
    // What the engine cannot take is answered as a bad request, not left to go out to the net.
    answer_with_error(pending, 400);
  }

 private:
  struct PendingRequest {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };

  // Completes the request with an error status and no body. Without any response to give, the
  // deferral is let go uncompleted: the request then waits until the engine drops it with the
  // page, instead of going out to the network.
  void answer_with_error(const PendingRequest& pending, int status) {
    ComPtr<ICoreWebView2WebResourceResponse> made;
    if (!environment_ ||
        FAILED(environment_->CreateWebResourceResponse(
            nullptr, status, to_wide(status_reason(status)).c_str(), L"", made.put())) ||
        FAILED(pending.args->put_Response(made.get())))
      return;
    pending.deferral->Complete();
  }

  void let_engine_go() {
    ready_ = false;
    if (script_dialogs_) script_dialogs_->dismiss();
    outside_documents_->detach();
    // Requests still waiting for their answer are answered with an error: a deferral completed
    // without a response would send the request out to the network, and *.localhost is this
    // machine.
    for (auto& [id, pending] : pending_requests_) answer_with_error(pending, 503);
    pending_requests_.clear();
    navigation_uris_.clear();
    cancelled_.clear();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
  }

  // The engine's browser process ended and closed the web view with it. A new environment and
  // controller are made for the same window, from the same spec; what the new engine shows first
  // is the core's decision, which waits in `pending_url_` until the scripts are in place.
  void start_engine_again(const std::string& shown_url) {
    if (closed_) return;
    close_guard_.page_gone();
    let_engine_go();
    pending_url_.clear();
    parts_.delegate.handle_page_process_end(shown_url, PageProcessEnd::engine_ended);
    if (const HRESULT started = start(window_); FAILED(started))
      fail(describe({StartFailure::Step::create_environment, started}));
  }

  HRESULT fail(const std::string& reason) {
    parts_.delegate.handle_engine_failure(reason);
    return S_OK;
  }

  void set_up(ComPtr<ICoreWebView2Controller> controller) {
    if (closed_) {
      controller->Close();
      return;
    }
    controller_ = std::move(controller);
    restarting_ = false;
    controller_->get_CoreWebView2(web_view_.put());
    if (!web_view_) return (void)fail("the web view has no engine");
    apply_settings();
    add_handlers();
    outside_documents_->attach(web_view_.get());
    for (const auto& scheme : parts_.schemes)
      web_view_->AddWebResourceRequestedFilter(to_wide(scheme.origin + "/*").c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    controller_->put_Bounds(bounds_);
    controller_->put_IsVisible(visible_);
    // The engine's window now covers the client area; the window's resize strips go above it.
    if (engine_window_placed_) engine_window_placed_();
    add_scripts();
  }

  void apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    web_view_->get_Settings(settings.put());
    if (settings) {
      settings->put_AreDevToolsEnabled(devtools_);
      settings->put_IsZoomControlEnabled(zoom_hotkeys_);
      settings->put_IsWebMessageEnabled(TRUE);
      if (script_dialogs_) script_dialogs_->take_dialogs(web_view_.get());
      if (auto settings2 = settings.query<ICoreWebView2Settings2>(); settings2)
        settings2->put_UserAgent(to_wide(user_agent_).c_str());
    }
    // The engine takes an opaque colour or none at all.
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>(); controller2) {
      const BYTE alpha = background_.a == 0 ? 0 : 255;
      controller2->put_DefaultBackgroundColor({alpha, background_.r, background_.g, background_.b});
    }
  }

  // The first page loads once every script is in place, so it runs them before its own.
  void add_scripts() {
    scripts_waiting_ = scripts_.size();
    if (scripts_waiting_ == 0) return first_navigation();
    std::weak_ptr<WebViewState> weak = weak_from_this();
    for (const auto& script : scripts_) {
      web_view_->AddScriptToExecuteOnDocumentCreated(
          to_wide(script).c_str(),
          make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
              [weak](HRESULT, LPCWSTR) {
                auto self = weak.lock();
                if (self && !self->closed_ && --self->scripts_waiting_ == 0)
                  self->first_navigation();
                return S_OK;
              })
              .get());
    }
  }

  void first_navigation() {
    ready_ = true;
    if (!pending_url_.empty()) navigate(std::exchange(pending_url_, {}));
  }

  template <class Handler, class Args>
  ComPtr<Handler> event_handler(void (WebViewState::*on_event)(Args*)) {
    std::weak_ptr<WebViewState> weak = weak_from_this();
    return make_handler<Handler>([weak, on_event](ICoreWebView2*, Args* args) {
      if (auto self = weak.lock(); self && !self->closed_ && args != nullptr)
        ((*self).*on_event)(args);
      return S_OK;
    });
  }

  void add_handlers() {
    EventRegistrationToken token;
    web_view_->add_NavigationStarting(event_handler<ICoreWebView2NavigationStartingEventHandler>(
                                          &WebViewState::on_navigation_starting)
                                          .get(),
                                      &token);
    web_view_->add_NavigationCompleted(event_handler<ICoreWebView2NavigationCompletedEventHandler>(
                                           &WebViewState::on_navigation_completed)
                                           .get(),
                                       &token);
    web_view_->add_WebMessageReceived(
        event_handler<ICoreWebView2WebMessageReceivedEventHandler>(&WebViewState::on_web_message)
            .get(),
        &token);
    web_view_->add_WebResourceRequested(
        event_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            &WebViewState::on_resource_requested)
            .get(),
        &token);
    web_view_->add_NewWindowRequested(
        event_handler<ICoreWebView2NewWindowRequestedEventHandler>(&WebViewState::on_new_window)
            .get(),
        &token);
    web_view_->add_ScriptDialogOpening(
        event_handler<ICoreWebView2ScriptDialogOpeningEventHandler>(&WebViewState::on_script_dialog)
            .get(),
        &token);
    web_view_->add_ProcessFailed(
        event_handler<ICoreWebView2ProcessFailedEventHandler>(&WebViewState::on_process_failed)
            .get(),
        &token);
    // An engine without the event keeps its whole menu.
    if (features_) trim_context_menus_of(web_view_.get(), features_);
    if (features_) carry_out_browser_keys_of(controller_.get(), features_);
    web_view_->add_PermissionRequested(event_handler<ICoreWebView2PermissionRequestedEventHandler>(
                                           &WebViewState::on_permission_requested)
                                           .get(),
                                       &token);
  }

  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri_text;
    UINT64 id = 0;
    args->get_Uri(uri_text.put());
    args->get_NavigationId(&id);
    const std::string uri = take(uri_text);
    if (close_guard_.takes_navigation(uri)) {
      args->put_Cancel(TRUE);
      cancelled_.insert(id);
      return;
    }
    const NavigationDecision decision = parts_.delegate.allow_navigation(uri);
    if (decision != NavigationDecision::show) {
      args->put_Cancel(TRUE);
      cancelled_.insert(id);
      // After the engine's event has returned: the shell may ask the user which program to use,
      // a message loop of its own inside the engine's handler.
      if (decision == NavigationDecision::hand_to_system)
        parts_.loop->post([&desktop = parts_.desktop, uri] { desktop.open_externally(uri); });
      return;
    }
    // A redirect keeps its navigation's id and brings the address that now loads.
    navigation_uris_[id] = uri;
    parts_.delegate.handle_page_load(uri, PageLoadEvent::started);
  }

  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    args->get_NavigationId(&id);
    args->get_IsSuccess(&success);
    if (cancelled_.erase(id) > 0) return;
    auto known = navigation_uris_.find(id);
    if (known == navigation_uris_.end()) return;
    const std::string uri = std::move(known->second);
    navigation_uris_.erase(known);
    // A page the server answered has loaded, whatever its status: a hub's maintenance page (503)
    // is the hub's answer, as it is for WebKit, though WebView2 calls it no success.
    int http_status = 0;
    if (auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args)
                         .query<ICoreWebView2NavigationCompletedEventArgs2>();
        args2)
      args2->get_HttpStatusCode(&http_status);
    // A load that got no answer shows the engine's own error page; the title bar's script, which
    // the engine runs there too, replaces it with the local error page after a moment.
    if (success || http_status > 0) {
      last_loaded_url_ = uri;
      parts_.delegate.handle_page_load(uri, PageLoadEvent::finished);
    }
  }

  void on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    if (!close_guard_.on_script_dialog(args) && script_dialogs_)
      script_dialogs_->on_script_dialog(args);
  }

  void on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    permissions_.on_request(web_view_.get(), args, window_);
  }

  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString source, message;
    if (FAILED(args->get_Source(source.put()))) return;
    // The bridge posts strings only; anything else is no call of its.
    if (FAILED(args->TryGetWebMessageAsString(message.put()))) return;
    parts_.delegate.handle_script_message(take(source), take(message));
  }

  void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled: the engine opens no window of its own either.
    args->put_Handled(page_may_open_window() ? FALSE : TRUE);
  }

  // The renderer of the whole page and the browser process: a frame's renderer leaves the page
  // working, an unresponsive one may recover, and the other processes do not hold the page.
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // The engine reports it for every web view it had; one new engine is enough.
      if (std::exchange(restarting_, true)) return;
      CoTaskString source;
      const std::string shown =
          SUCCEEDED(web_view_->get_Source(source.put())) ? take(source) : last_loaded_url_;
      // After the engine's event has returned: the dead controller is let go outside its call.
      std::weak_ptr<WebViewState> weak = weak_from_this();
      parts_.loop->post([weak, shown] {
        if (auto self = weak.lock()) self->start_engine_again(shown);
      });
      return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (auto args2 = ComPtr<ICoreWebView2ProcessFailedEventArgs>(args)
                         .query<ICoreWebView2ProcessFailedEventArgs2>();
        args2)
      args2->get_Reason(&reason);
    CoTaskString source;
    web_view_->get_Source(source.put());
    parts_.delegate.handle_page_process_end(
        take(source), reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY
                          ? PageProcessEnd::out_of_memory
                          : PageProcessEnd::crashed);
  }

  void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    SchemeRequest asked;
    asked.webview_label = label_;
    CoTaskString uri, method;
    request->get_Uri(uri.put());
    request->get_Method(method.put());
    asked.url = take(uri);
    asked.method = take(method);
    const SchemeRegistration* scheme = scheme_for(parts_.schemes, asked.url);
    if (scheme == nullptr) return;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    request->get_Headers(headers.put());
    asked.headers = read_headers(headers.get());
    ComPtr<IStream> content;
    request->get_Content(content.put());
    asked.body = read_stream(content.get());

    // Every answer goes through the deferral: the handler may answer later, from any thread.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
    const std::uint64_t id = ++last_request_id_;
    pending_requests_.emplace(id, PendingRequest{ComPtr(args), std::move(deferral)});
    std::weak_ptr<WebViewState> weak = weak_from_this();
    scheme->handler(asked, [weak, loop = parts_.loop, id](SchemeResponse response) {
      loop->post([weak, id, response = std::move(response)] {
        if (auto self = weak.lock()) self->answer(id, response);
      });
    });
  }

  Win32WebViewParts parts_;
  Win32CloseGuard close_guard_;
  std::shared_ptr<WebFeatures> features_;  // null: the engine's defaults
  Win32Permissions permissions_;
  std::shared_ptr<Win32OutsideDocuments> outside_documents_;
  Win32DialogTitleBar::Window title_bar_window_;
  std::unique_ptr<Win32ScriptDialogs> script_dialogs_;
  std::string label_;
  std::string user_agent_;
  bool devtools_;
  bool zoom_hotkeys_;
  Rgba background_;
  std::vector<std::string> scripts_;
  std::size_t scripts_waiting_ = 0;
  std::string pending_url_;
  std::string last_loaded_url_;  // for when the engine can no longer say what it showed
  HWND window_ = nullptr;
  RECT bounds_{};
  std::function<void()> engine_window_placed_;
  bool visible_ = true;
  bool ready_ = false;
  bool closed_ = false;
  bool restarting_ = false;  // from a browser process's end until the new controller is there

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  std::map<UINT64, std::string> navigation_uris_;
  std::set<UINT64> cancelled_;
  std::map<std::uint64_t, PendingRequest> pending_requests_;
  std::uint64_t last_request_id_ = 0;
};

class WebViewContent final : public Win32WindowContent {
 public:
  explicit WebViewContent(std::shared_ptr<WebViewState> state) : state_(std::move(state)) {}

  void navigate(const std::string& url) override { state_->navigate(url); }
  void evaluate_script(const std::string& script) override { state_->evaluate_script(script); }
  void place(const RECT& bounds, bool visible) override { state_->place(bounds, visible); }
  void window_moved() override { state_->window_moved(); }
  void take_focus() override { state_->take_focus(); }
  bool may_close() override { return state_->may_close(); }
  void close() override { state_->close(); }

 private:
  std::shared_ptr<WebViewState> state_;
};

}  // namespace

std::string frame_guarded_script(const InitScript& script) {
  if (script.frames == ScriptFrames::all_frames) return script.source;
  return "(function () {\nif (window.top !== window) return;\n" + script.source + "\n})();";
}

std::wstring joined_response_headers(const Headers& headers) {
  std::string joined;
  for (const auto& [name, value] : headers) {
    if (!joined.empty()) joined += "\r\n";
    joined += name + ": " + value;
  }
  return to_wide(joined);
}

Result<void> attach_web_view(Win32Window& window, const WindowSpec& spec, Win32WebViewParts parts) {
  assert_main_thread(*parts.loop);
  auto state =
      std::make_shared<WebViewState>(std::move(parts), spec, [weak = window.weak_from_this()] {
        if (auto shown = weak.lock()) shown->close();
      });
  state->on_engine_window_placed([weak = window.weak_from_this()] {
    if (auto placed = weak.lock()) placed->raise_resize_strips();
  });
  const auto on_window = [weak = window.weak_from_this()](void (Win32Window::*op)()) {
    return [weak, op] {
      if (auto shown = weak.lock()) ((*shown).*op)();
    };
  };
  state->use_title_bar({on_window(&Win32Window::minimize), on_window(&Win32Window::toggle_maximize),
                        on_window(&Win32Window::close), on_window(&Win32Window::start_dragging),
                        on_window(&Win32Window::raise_resize_strips)});
  const HRESULT started = state->start(window.handle());
  if (FAILED(started))
    return Error(describe({webview2::StartFailure::Step::create_environment, started}));
  window.attach_content(std::make_unique<WebViewContent>(std::move(state)));
  return success();
}

}  // namespace kelvo
