// The Windows window shell: Win32 windows with WebView2 web views, reached through the
// WebView2Loader.dll beside the program.

#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <variant>

#include "platform/main_thread.h"
#include "platform/platform.h"
#include "platform/win32/webview2/runtime_missing.h"
#include "platform/win32/webview2/runtime_missing_dialog.h"
#include "platform/win32/webview2/webview2_loader.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_web_view.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/win32_window_icon.h"
#include "platform/window_registry.h"

namespace kelvo {
namespace {

using webview2::Loader;
using webview2::StartFailure;

// The user hears of a missing runtime or loader from the task dialog; the start's line names the
// failure.
Error start_failure(const StartFailure& failure, const PlatformSettings& settings) {
  switch (webview2::missing_part(failure)) {
    case webview2::MissingPart::runtime:
      webview2::show_runtime_missing_dialog(webview2::dialog_notice(settings.runtime_missing));
      break;
    case webview2::MissingPart::loader:
      webview2::show_runtime_missing_dialog(webview2::dialog_notice(settings.loader_missing));
      break;
    case webview2::MissingPart::none:
      break;
  }
  return Error(webview2::describe(failure));
}

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(PlatformSettings settings)
      : settings_(std::move(settings)), loop_(std::make_shared<Win32EventLoop>()) {}

  EventLoop& loop() override { return *loop_; }
  Desktop& desktop() override { return desktop_; }

  // Windows hands over to its installers and has no program on trial: a claim is never taken
  // over there.
  InstanceClaimResult claim_single_instance(const std::string& app_id, InstanceClaimMode,
                                            SecondStartReceiver receiver) override {
    assert_main_thread(*loop_);
    return claim_instance_win32(app_id, settings_.instance_channel, std::move(receiver));
  }

  Result<void> register_scheme(SchemeRegistration registration) override {
    return windows_.add_scheme(std::move(registration));
  }

  Result<std::shared_ptr<Window>> create_window(WindowSpec spec,
                                                WebViewDelegate& delegate) override {
    assert_main_thread(*loop_);
    if (auto ready = ensure_engine(); !ready.ok()) return ready.error();
    // Windows' own icon for the program: the executable's icon group at the system's icon size.
    // A program built without that resource (a test host) keeps the icon it was given.
    if (auto icon = load_window_icon(GetModuleHandleW(nullptr)); icon.ok())
      spec.icon = std::move(icon).value();
    auto made = Win32Window::create(spec, loop_);
    if (!made.ok()) return made.error();
    std::shared_ptr<Win32Window> window = *made;
    auto attached = attach_web_view(
        *window, spec,
        {*loader_, settings_.profile_folder, loop_, desktop_, delegate, windows_.schemes()});
    if (!attached.ok()) {
      window->close();
      return attached.error();
    }
    windows_.add(window);
    return std::shared_ptr<Window>(window);
  }

  std::shared_ptr<Window> window(const std::string& label) const override {
    return windows_.find(label);
  }

 private:
  // The loader and the runtime, with the first window: the profile folder must exist by then.
  Result<void> ensure_engine() {
    if (loader_) return success();
    if (settings_.profile_folder.empty())
      return Error("no local data folder for the web view's profile");
    std::error_code error;
    std::filesystem::create_directories(settings_.profile_folder, error);
    if (error) return Error("cannot create the web view's profile folder: " + error.message());
    auto loaded = Loader::load_beside_program();
    if (auto* failure = std::get_if<StartFailure>(&loaded))
      return start_failure(*failure, settings_);
    Loader& loader = std::get<Loader>(loaded);
    std::wstring version;
    if (const HRESULT found = loader.browser_version(version); FAILED(found))
      return start_failure({StartFailure::Step::create_environment, found}, settings_);
    loader_.emplace(std::move(loader));
    windows_.fix_schemes();
    return success();
  }

  PlatformSettings settings_;
  std::shared_ptr<Win32EventLoop> loop_;
  Win32Desktop desktop_;
  WindowRegistry windows_;
  // Kept for the process's life: the engine's objects live in the DLL it loaded.
  std::optional<Loader> loader_;
};

}  // namespace

Result<std::unique_ptr<Platform>> create_platform(PlatformSettings settings) {
  // The engine wants a single-threaded apartment on the thread that creates it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error("COM could not be started (" + std::to_string(com) + ")");
  // Sizes follow each monitor's DPI; the manifest says so too, this covers a missing manifest.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  return std::unique_ptr<Platform>(std::make_unique<Win32Platform>(std::move(settings)));
}

}  // namespace kelvo
