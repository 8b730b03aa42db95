#pragma once
// The assembled application: services in order, the application-wide page-load handler, the
// setup hook, the windows by label and the event loop's exit status.
//
// A missing web-view runtime cannot happen on Linux: WebKitGTK is a package dependency of the
// program, and the executable does not start without its libraries. So there is no
// runtime-missing dialog here.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/service.h"
#include "base/result.h"
#include "config/shell_config.h"
#include "platform/platform.h"

namespace kelvo {

inline constexpr int kExitStartFailed = 1;

class Application : public std::enable_shared_from_this<Application> {
 public:
  using PlatformFactory = std::function<Result<std::unique_ptr<Platform>>(const ShellConfig&)>;
  using PageLoadHandler = std::function<void(Application&, const PageLoad&)>;
  using SetupHook = std::function<Result<void>(Application&)>;
  using StartupSequence =
      std::function<void(std::shared_ptr<Application>, std::shared_ptr<Window>)>;

  // Begins the assembly: makes the per-process invoke key.
  static std::shared_ptr<Application> create();

  // Assembly, before run().
  void add_service(std::unique_ptr<Service> service);
  void set_page_load_handler(PageLoadHandler handler);
  void set_setup_hook(SetupHook hook);
  void set_startup_sequence(StartupSequence sequence);
  // Schemes the web views answer; registered on the platform during the assembly.
  void add_scheme(SchemeRegistration registration);
  // Runs on every window's description before the window is built, in the order added.
  void add_window_preparer(std::function<void(WindowSpec&)> prepare);

  // Assembles, runs the event loop and returns the exit status. Fatal start failures are written
  // to `errors` as one line each and return kExitStartFailed.
  int run(std::shared_ptr<const ShellConfig> config, const PlatformFactory& make_platform,
          std::ostream& errors);

  // While running.
  const ShellConfig& config() const { return *config_; }
  std::shared_ptr<const ShellConfig> shared_config() const { return config_; }
  Platform& platform() { return *platform_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const StartupSequence& startup_sequence() const { return startup_sequence_; }

  // Main thread. Builds a window with the application-wide page-load handler installed.
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec);
  // Any thread; null when no open window has the label.
  std::shared_ptr<Window> window(const std::string& label) const;

  // Writes the message, ends the event loop with kExitStartFailed and skips the clean-up.
  void exit_fatally(const std::string& message);
  // The services' before-exit work; runs once however often it is called.
  void before_exit();

 private:
  Application() = default;
  void forget_window(const std::string& label);

  std::string invoke_key_;
  std::vector<std::unique_ptr<Service>> services_;
  PageLoadHandler page_load_handler_;
  SetupHook setup_hook_;
  StartupSequence startup_sequence_;
  std::vector<SchemeRegistration> schemes_;
  std::vector<std::function<void(WindowSpec&)>> window_preparers_;

  std::shared_ptr<const ShellConfig> config_;
  std::unique_ptr<Platform> platform_;
  std::ostream* errors_ = nullptr;
  bool fatal_ = false;
  std::once_flag before_exit_once_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
};

}  // namespace kelvo
