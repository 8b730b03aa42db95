// The loader's two exports and the environment they create.

#include <objbase.h>

#include <utility>

#include "double_engine.h"
#include "double_events.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

// The COM object the program receives as its environment. It keeps no state of its own: the
// failures to play out come from Engine, and controllers and responses are built by
// make_controller and make_response.
class Environment final : public DoubleObject<Kind::environment, ICoreWebView2Environment> {
 public:
  // A bad call fails at once and the handler is never invoked. Once S_OK is returned, the outcome,
  // failure included, reaches the program through the handler alone.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (auto check = Engine::get().check_ui_thread("CreateCoreWebView2Controller"); FAILED(check))
      return check;
    if (handler == nullptr) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    // The task holds its own references to the environment and the handler, since the program may
    // release both before the task runs.
    Engine::get().post(
        [self = ComPtr<ICoreWebView2Environment>(this), parent, handler = ComPtr(handler)] {
          // The window is tested again because it may have been destroyed between the call and
          // this task.
          if (!IsWindow(parent)) {
            handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            return;
          }
          // A failing code set in the engine is passed on with a null controller; a success code
          // lets creation go ahead.
          if (FAILED(Engine::get().controller_failure())) {
            handler->Invoke(Engine::get().controller_failure(), nullptr);
            return;
          }
          auto controller = make_controller(parent, self);
          handler->Invoke(S_OK, controller.get());
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (auto check = Engine::get().check_ui_thread("CreateWebResourceResponse"); FAILED(check))
      return check;
    // Zero in refused_response_status refuses nothing. Set to 404, it makes a 404 response fail
    // with E_INVALIDARG while a 200 still goes through.
    if (status != 0 && status == Engine::get().refused_response_status()) return E_INVALIDARG;
    return make_response(content, status, reason, headers, response);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return copy_out(std::string(kVersion), version);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                 EventRegistrationToken* token) override {
    // No new version ever arrives here.
    if (token == nullptr) return E_POINTER;
    // The handler is not kept, so a fixed token will do and the matching remove has nothing to
    // undo.
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return S_OK;
  }

  // Public because the version export below returns it too, which keeps both answers the same.
  static constexpr char kVersion[] = "131.0.2903.70";
};

// Taking the getter as a member pointer lets one helper read each string option. A getter that
// fails counts as an empty string.
std::string read_option(
    ICoreWebView2EnvironmentOptions* options,
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((options->*get)(&value))) return {};
  std::string text = narrow(value);
  // The getter's string belongs to the caller, so it is freed once its text has been copied.
  CoTaskMemFree(value);
  return text;
}

// The engine's UI thread is a single-threaded apartment.
HRESULT check_apartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT result = CoGetApartmentType(&type, &qualifier);
  if (result == CO_E_NOTINITIALIZED) {
    Engine::get().violation("the environment was created on a thread without COM");
    return CO_E_NOTINITIALIZED;
  }
  // APTTYPE_MAINSTA is the process's first single-threaded apartment, so it passes as well. A
  // thread set up with COINIT_MULTITHREADED ends here with RPC_E_CHANGED_MODE.
  if (FAILED(result) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
    Engine::get().violation("the environment was created outside a single-threaded apartment");
    return RPC_E_CHANGED_MODE;
  }
  return S_OK;
}

}  // namespace
}  // namespace kelvo::webview2::fake

using namespace kelvo::webview2;
using namespace kelvo::webview2::fake;

// The checks run in a fixed order, so a missing runtime is reported even when the handler is null.
// Nothing is recorded and no thread is adopted until all of them pass.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto& engine = Engine::get();
  engine.start();
  if (engine.runtime_missing()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (handler == nullptr) return E_POINTER;
  if (auto apartment = check_apartment(); FAILED(apartment)) return apartment;

  EnvironmentRecord record;
  record.browser_folder = narrow(browser_folder);
  record.user_data_folder = narrow(user_data_folder);
  // options_given tells a null options pointer apart from an object whose strings are all empty.
  if (options != nullptr) {
    record.options_given = true;
    record.additional_browser_arguments =
        read_option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
    record.language = read_option(options, &ICoreWebView2EnvironmentOptions::get_Language);
    record.target_compatible_browser_version =
        read_option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    BOOL allow = FALSE;
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
    record.allow_single_sign_on = allow != FALSE;
  }
  {
    // The options were read before taking the lock, so no call into the program's object happens
    // under Engine::mutex.
    std::lock_guard lock(engine.mutex);
    engine.environment = record;
  }
  // Only a thread that passed the apartment check becomes the UI thread.
  engine.adopt_ui_thread();
  auto environment = kelvo::ComPtr<ICoreWebView2Environment>::adopt(new Environment());
  engine.post([environment, handler = kelvo::ComPtr(handler)] {
    handler->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

// Needs neither an apartment nor the UI thread. The out pointer is cleared before the runtime
// check, so a failure leaves null there.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  auto& engine = Engine::get();
  engine.start();
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  if (engine.runtime_missing()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return copy_out(std::string(Environment::kVersion), version);
}

// At detach, a non-null last argument means the process is ending, while null means the DLL is
// being unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID process_ending) {
  // The DLL is pinned once used, so this is the end of the process.
  if (reason == DLL_PROCESS_DETACH && process_ending != nullptr)
    Engine::get().write_report_at_exit();
  return TRUE;
}
