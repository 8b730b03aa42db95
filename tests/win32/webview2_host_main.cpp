// A host program for the WebView2 contract double: built from the program's own window, message
// loop, loader and declarations, it creates the environment and a web view on its window and
// answers the web view's events the way the tests can check through the double.
//
//   navigation to a host "blocked.example"    cancelled
//   navigation completed                      ExecuteScript("completed(<id>,<success>,<status>)")
//   web message                               ExecuteScript("echo(<source>,<message>)"); the
//                                             message "close" closes the window
//   resource request                          200 with "<method> <uri> <X-Test header> <body>";
//                                             a path ending in /later answers 202 through the
//                                             deferral, 300 ms later
//   new window for an address with "handled"  handled
//   web message "devtools-call <method> <json>"  CallDevToolsProtocolMethod; its answer as
//                                             ExecuteScript("devtools_answer(<method>,<hresult>,
//                                             <json>)"), or "devtools_refused(<method>,
//                                             <hresult>)" when the call fails
//   web message "devtools-listen <event>"     a receiver's handler for the event, which runs
//                                             ExecuteScript("devtools_event(<event>,<json>)");
//                                             "devtools-forget <event>" removes it
//
// Arguments: --leak keeps a reference to the controller at exit; --off-thread navigates once
// from another thread. KELVO_HOST_LOG names a file that gets one line per event: the event,
// whether it ran on the UI thread and whether it came from inside a call into the engine.
// Exit status: 0 after the window closed, 3 when the runtime is missing (after the dialog),
// 4 when the engine cannot be started otherwise, 5 when the web view cannot be created.

#include <windows.h>
// after windows.h, which they need
#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/json_string.h"
#include "base/win32/wide_text.h"
#include "main_window_description.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/runtime_missing.h"
#include "platform/win32/webview2/runtime_missing_dialog.h"
#include "platform/win32/webview2/webview2_environment_options.h"
#include "platform/win32/webview2/webview2_handler.h"
#include "platform/win32/webview2/webview2_loader.h"
#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_window.h"
#include "window/engine_notices.h"

namespace {

using namespace kelvo;
using namespace kelvo::webview2;

// Calls into the engine in progress on this thread: an event raised inside one is re-entrant.
int engine_calls = 0;
// Set in main() before run() registers a handler; log_event() compares the current thread with it
// for the ui= value.
DWORD ui_thread = 0;

// Runs one call into the engine with engine_calls raised, so that a handler invoked before the
// call returns is logged as reentrant. It is a count and not a flag because calls nest: a handler
// raised inside one call may make another, taking the count from 1 to 2 and back to 1, still
// inside the outer call. The counter has no lock, so this belongs on the UI thread.
template <class Call>
HRESULT call_engine(Call call) {
  ++engine_calls;
  const HRESULT result = call();
  --engine_calls;
  return result;
}

// Appends one line and closes the file at the end of the statement, so the line is on its way to
// disk before the handler goes on. Without KELVO_HOST_LOG it does nothing. A message that arrives
// on the UI thread outside a call into the engine gives "web_message ui=1 reentrant=0".
void log_event(const std::string& event) {
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"KELVO_HOST_LOG", path, MAX_PATH) == 0) return;
  std::ofstream(std::filesystem::path(path), std::ios::app)
      << event << " ui=" << (GetCurrentThreadId() == ui_thread)
      << " reentrant=" << (engine_calls > 0) << "\n";
}

// The string has to stay usable afterwards: the web message handler calls this up to three times
// on the same message.
std::string take(CoTaskString& text) {
  return to_utf8(text.view());
}

std::string host_of(const std::string& uri) {
  const auto start = uri.find("://");
  if (start == std::string::npos) return {};
  const auto end = uri.find_first_of("/:?#", start + 3);
  return uri.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// A null stream counts as an empty body. A short read does not yet mean the end, so the loop goes
// on until a read fails or yields nothing: 2500 bytes may come as 1024, 1024 and 452, followed by
// a read of 0.
std::string read_stream(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  char buffer[1024];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

// The web view in the window: the controller and the handlers' registrations.
class WebViewContent final : public Win32WindowContent {
 public:
  WebViewContent(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> web_view)
      : controller_(std::move(controller)), web_view_(std::move(web_view)) {}

  // The wide string is a temporary that lives until Navigate has returned. The HRESULT is dropped
  // here and in the methods below, since the interface returns nothing.
  void navigate(const std::string& url) override {
    call_engine([&] { return web_view_->Navigate(to_wide(url).c_str()); });
  }
  // With a null handler the script's result is not asked for; ExecuteScript returns without
  // waiting for the script to run.
  void evaluate_script(const std::string& script) override {
    call_engine([&] { return web_view_->ExecuteScript(to_wide(script).c_str(), nullptr); });
  }
  // Bounds come before visibility, so a view that is about to be shown already has its new place
  // when it appears.
  void place(const RECT& bounds, bool visible) override {
    call_engine([&] { return controller_->put_Bounds(bounds); });
    call_engine([&] { return controller_->put_IsVisible(visible); });
  }
  // The web view does not notice by itself that its parent window has moved; without this call,
  // what it places in screen coordinates, such as drop-down lists, could appear at the old
  // position.
  void window_moved() override {
    call_engine([&] { return controller_->NotifyParentWindowPositionChanged(); });
  }
  void take_focus() override {
    call_engine(
        [&] { return controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); });
  }
  // Close() runs while both references are still held, and only then are they released. The
  // pointers are empty afterwards and the other methods use them unchecked, so this has to be the
  // last call.
  void close() override {
    call_engine([&] { return controller_->Close(); });
    web_view_.reset();
    controller_.reset();
  }

 private:
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
};

// A receiver of DevTools events with the host's handler on it.
struct DevToolsListener {
  // A token means something only to the receiver that issued it, so the two stay together until
  // "devtools-forget" needs them.
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  EventRegistrationToken token{};
};

// State shared by run() and the handlers, which capture it by reference. It therefore has to
// outlive the message loop; main() keeps it in a block around run().
struct Host {
  std::shared_ptr<Win32EventLoop> loop;
  std::shared_ptr<Win32Window> window;
  // Kept for the resource handler, which makes its responses with it; set before the controller is
  // requested.
  ComPtr<ICoreWebView2Environment> environment;
  std::map<std::string, DevToolsListener> devtools_listeners;
  // Read when the window is destroyed and passed to quit(), so a handler that ends the host sets
  // it before it closes the window.
  int exit_status = 0;
  bool leak = false;
  bool off_thread = false;
};

// The cast prints a negative HRESULT as its bits: E_FAIL becomes "0x80004005", ten characters and
// a terminator in a buffer of 16. The scripts carry the text unquoted, so the page reads it as a
// number.
std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

// The page's DevTools commands (see the top of this file); false for a message that is none.
bool devtools_command(Host& host, ICoreWebView2* web_view, const std::string& message) {
  // Only the first space splits here, and for a call the first space of the rest splits again, so
  // the parameters may contain spaces: "devtools-call A.b {"c": 1}" gives the method "A.b" and the
  // parameters {"c": 1}. Without a space, substr(0, npos) takes the whole message as the command.
  const auto space = message.find(' ');
  const std::string command = message.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : message.substr(space + 1);
  if (command == "devtools-call") {
    const auto split = rest.find(' ');
    const std::string method = rest.substr(0, split);
    const std::string params = split == std::string::npos ? "{}" : rest.substr(split + 1);
    // The answer may come after this function has returned, so the handler holds its own copy of
    // `method`. The pointer from make_handler() is a temporary that ends with the statement; from
    // then on the engine's own reference keeps the handler alive.
    const HRESULT called = call_engine([&] {
      return web_view->CallDevToolsProtocolMethod(
          to_wide(method).c_str(), to_wide(params).c_str(),
          make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
              [&host, method](HRESULT result, LPCWSTR answer) {
                log_event("devtools_answer");
                host.window->evaluate_script(
                    "devtools_answer(" + encode_json_string(method) + "," + hresult_text(result) +
                    "," + encode_json_string(answer != nullptr ? to_utf8(answer) : "") + ")");
                return S_OK;
              })
              .get());
    });
    // A call that is refused outright is reported from its return value; the outcome of an
    // accepted call comes through the completion handler above.
    if (FAILED(called))
      host.window->evaluate_script("devtools_refused(" + encode_json_string(method) + "," +
                                   hresult_text(called) + ")");
    return true;
  }
  if (command == "devtools-listen") {
    DevToolsListener listener;
    call_engine([&] {
      return web_view->GetDevToolsProtocolEventReceiver(to_wide(rest).c_str(),
                                                        listener.receiver.put());
    });
    // Without a receiver there is nothing to register, but the message was still a command: true
    // keeps the caller from echoing it.
    if (!listener.receiver) return true;
    call_engine([&] {
      return listener.receiver->add_DevToolsProtocolEventReceived(
          make_handler<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
              [&host, rest](ICoreWebView2*,
                            ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
                log_event("devtools_event");
                CoTaskString params;
                args->get_ParameterObjectAsJson(params.put());
                host.window->evaluate_script("devtools_event(" + encode_json_string(rest) + "," +
                                             encode_json_string(take(params)) + ")");
                return S_OK;
              })
              .get(),
          &listener.token);
    });
    // Stored after the registration has written the token through &listener.token, as the move has
    // to carry the token along. The key is the event's name, which "devtools-forget" looks up.
    host.devtools_listeners[rest] = std::move(listener);
    return true;
  }
  if (command == "devtools-forget") {
    if (auto found = host.devtools_listeners.find(rest); found != host.devtools_listeners.end()) {
      // The handler is taken off while the entry still holds the receiver and its token; erasing
      // the entry then gives up both. A name that is not in the map is passed over.
      call_engine([&] {
        return found->second.receiver->remove_DevToolsProtocolEventReceived(found->second.token);
      });
      host.devtools_listeners.erase(found);
    }
    return true;
  }
  return false;
}

void add_handlers(Host& host, ICoreWebView2* web_view) {
  // Each registration overwrites this token. None is needed later, because these handlers are not
  // removed one by one.
  EventRegistrationToken token;
  web_view->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoTaskString uri;
            args->get_Uri(uri.put());
            log_event("navigation_starting");
            if (host_of(take(uri)) == "blocked.example") args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler>(
          [&host](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            log_event("navigation_completed");
            // The start values stand in when a getter fails: the page is then told of an
            // unsuccessful navigation with an unknown error.
            BOOL success = FALSE;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            UINT64 id = 0;
            args->get_IsSuccess(&success);
            args->get_WebErrorStatus(&status);
            args->get_NavigationId(&id);
            host.window->evaluate_script("completed(" + std::to_string(id) + "," +
                                         (success ? "true" : "false") + "," +
                                         std::to_string(status) + ")");
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [&host](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            log_event("web_message");
            CoTaskString source, message;
            args->get_Source(source.put());
            // The first call succeeds only when the page posted a string. For other values the
            // JSON text is used, so postMessage({a: 1}) is handled as the text {"a":1}.
            if (FAILED(args->TryGetWebMessageAsString(message.put())))
              args->get_WebMessageAsJson(message.put());
            // Checked before the DevTools commands and the echo, and left at once: a window that
            // is closing should get no further script.
            if (take(message) == "close") {
              host.window->close();
              return S_OK;
            }
            if (devtools_command(host, sender, take(message))) return S_OK;
            host.window->evaluate_script("echo(" + encode_json_string(take(source)) + "," +
                                         encode_json_string(take(message)) + ")");
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [&host](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            log_event("web_resource_requested");
            ComPtr<ICoreWebView2WebResourceRequest> request;
            args->get_Request(request.put());
            CoTaskString uri, method, test_header;
            request->get_Uri(uri.put());
            request->get_Method(method.put());
            ComPtr<ICoreWebView2HttpRequestHeaders> headers;
            request->get_Headers(headers.put());
            // A request without the header leaves the string empty, and the answer then has two
            // spaces in a row after the address.
            headers->GetHeader(L"X-Test", test_header.put());
            ComPtr<IStream> content;
            request->get_Content(content.put());
            const std::string address = take(uri);
            const std::string body = take(method) + " " + address + " " + take(test_header) + " " +
                                     read_stream(content.get());
            const bool later = address.size() >= 6 && address.ends_with("/later");

            // Captured by value, because a late answer is given after the handler has returned.
            // The ComPtr keeps the event's arguments alive until then, and the environment is held
            // independently of `host`.
            auto respond = [environment = host.environment, body, later, args = ComPtr(args)]() {
              // SHCreateMemStream copies the bytes and returns a stream that already carries one
              // reference, which adopt() takes over.
              ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
                  reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
              ComPtr<ICoreWebView2WebResourceResponse> response;
              call_engine([&] {
                return environment->CreateWebResourceResponse(
                    stream.get(), later ? 202 : 200, later ? L"Accepted" : L"OK",
                    L"Content-Type: text/plain\r\nX-Answer: host", response.put());
              });
              call_engine([&] { return args->put_Response(response.get()); });
            };
            if (!later) {
              respond();
              return S_OK;
            }
            // The deferral has to be taken before the handler returns, or the engine would go on
            // without the answer. Complete() tells it that the response is in place, so it follows
            // respond().
            ComPtr<ICoreWebView2Deferral> deferral;
            call_engine([&] { return args->GetDeferral(deferral.put()); });
            // Waiting on another thread leaves the UI thread free for other events meanwhile. The
            // thread is detached and gets copies of what it uses, with no reference to `host`.
            std::thread([loop = host.loop, respond, deferral] {
              Sleep(300);
              // The answer is given on the UI thread, as every call into the engine.
              loop->post([respond, deferral] {
                respond();
                call_engine([&] { return deferral->Complete(); });
              });
            }).detach();
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            log_event("new_window_requested");
            CoTaskString uri;
            args->get_Uri(uri.put());
            if (take(uri).find("handled") != std::string::npos) args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
}

// Settings, handlers and filters are in place before the first navigation at the end, so that the
// start page is already subject to them. `controller` is borrowed from the completion handler; the
// window's content gets a ComPtr of its own.
void set_up_web_view(Host& host, ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> web_view;
  controller->get_CoreWebView2(web_view.put());
  ComPtr<ICoreWebView2Settings> settings;
  web_view->get_Settings(settings.put());
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // The newer interfaces are asked for and not assumed: where the query gives null, the user
  // agent, or the background below, stays at its default.
  if (auto settings2 = settings.query<ICoreWebView2Settings2>())
    settings2->put_UserAgent(L"KelvoHubHost/1");
  // The colour's fields run alpha, red, green, blue, so 255 comes first and makes it opaque.
  if (auto controller2 = ComPtr(controller).query<ICoreWebView2Controller2>())
    controller2->put_DefaultBackgroundColor({255, 0x3B, 0x4A, 0x2E});
  add_handlers(host, web_view.get());
  // WebResourceRequested is raised only for addresses that match a filter. These two hosts are
  // thereby answered by the handler from add_handlers() instead of the network.
  web_view->AddWebResourceRequestedFilter(L"http://app.localhost/*",
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  web_view->AddWebResourceRequestedFilter(L"http://ipc.localhost/*",
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  call_engine([&] {
    return web_view->AddScriptToExecuteOnDocumentCreated(
        L"window.hostScript = 1;",
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([](HRESULT,
                                                                                          LPCWSTR) {
          log_event("script_added");
          return S_OK;
        }).get());
  });
  // No Release matches this AddRef, so the count stays one above zero after
  // WebViewContent::close() has dropped its own reference.
  if (host.leak) controller->AddRef();
  // Navigates directly and not through call_engine(), whose counter is for the UI thread. join()
  // holds the UI thread until the call has returned.
  if (host.off_thread)
    std::thread([web_view] { web_view->Navigate(L"https://off-thread.example/"); }).join();
  // The content goes in before navigate(), which needs a web view to act on; the window owns it
  // from here.
  host.window->attach_content(std::make_unique<WebViewContent>(ComPtr(controller), web_view));
  host.window->navigate("http://app.localhost/");
}

// Shows the dialog for a missing runtime and says how the start ends.
int start_failed(const StartFailure& failure) {
  // Written for every failure, so that status 4, which comes without a dialog, still has an
  // explanation.
  std::fprintf(stderr, "%s\n", describe(failure).c_str());
  // The host shows one dialog for either missing part; the program's own texts are tested with
  // the program.
  if (missing_part(failure) == MissingPart::none) return 4;
  show_runtime_missing_dialog(dialog_notice(kelvo::runtime_missing_notice()));
  return 3;
}

int run(Host& host) {
  // `loaded` holds either a failure or the loader, and `loader` below is a reference into it, so
  // it stays in scope through the message loop.
  auto loaded = Loader::load_beside_program();
  if (auto* failure = std::get_if<StartFailure>(&loaded)) return start_failed(*failure);
  const auto& loader = std::get<Loader>(loaded);

  const auto spec = test::main_window_description("Kelvo Hub Host");
  auto window = Win32Window::create(spec, host.loop);
  if (!window) return 4;
  host.window = *window;
  // The one place that ends the loop: whether the page asked to close or a start step failed, the
  // window is destroyed first and the status set by then is returned.
  host.window->add_listener([&host](const WindowEvent& event) {
    if (event.kind == WindowEventKind::destroyed) host.loop->quit(host.exit_status);
  });

  const auto data = std::filesystem::temp_directory_path() / L"kelvo-webview2-host";
  auto options = make_environment_options({kDefaultBrowserArguments, L"de-DE", L"", false});
  // A start can fail in two ways. A failure known at once is in `started` and is handled below,
  // before the loop runs; a later one reaches the completion handler, which sets exit_status and
  // closes the window.
  const HRESULT started = call_engine([&] {
    return loader.create_environment(
        data.wstring(), options.get(),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&host](HRESULT result, ICoreWebView2Environment* environment) {
              log_event("environment_created");
              if (FAILED(result)) {
                host.exit_status = start_failed({StartFailure::Step::create_environment, result});
                host.window->close();
                return S_OK;
              }
              // Has to be set before the controller is requested, since the web view's resource
              // handler copies it from `host`.
              host.environment = ComPtr(environment);
              return call_engine([&] {
                return environment->CreateCoreWebView2Controller(
                    host.window->handle(),
                    make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                        [&host](HRESULT created, ICoreWebView2Controller* controller) {
                          log_event("controller_created");
                          if (FAILED(created) || controller == nullptr) {
                            host.exit_status = 5;
                            host.window->close();
                            return S_OK;
                          }
                          set_up_web_view(host, controller);
                          return S_OK;
                        })
                        .get());
              });
            })
            .get());
  });
  if (FAILED(started)) {
    host.window.reset();
    return start_failed({StartFailure::Step::create_environment, started});
  }
  const int status = host.loop->run([] {});
  // The window, and with it the web view, goes before the environment it was made from.
  host.window.reset();
  host.environment.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // WebView2 needs a single-threaded apartment with a message loop on the thread that uses it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ui_thread = GetCurrentThreadId();
  int status;
  {
    // The inner block destroys Host, with the COM references it still holds, before
    // CoUninitialize().
    Host host;
    host.loop = std::make_shared<Win32EventLoop>();
    for (int i = 1; i < argc; ++i) {
      host.leak = host.leak || std::string(argv[i]) == "--leak";
      host.off_thread = host.off_thread || std::string(argv[i]) == "--off-thread";
    }
    status = run(host);
  }
  CoUninitialize();
  return status;
}
