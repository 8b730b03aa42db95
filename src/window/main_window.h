#pragma once
// The owner of window "main" and of the program's central flow: it builds the window on the
// loading page, and its web view reports every navigation, page load, failed load and script
// message here. A finished loading page starts a run of the start-up sequence on a thread of its
// own (update, probe, then the hub); a finished hub page is counted for that run's load watch; the
// error page gets its text; a failed load gives way to the error page. The state runs share (the
// update flag and the hub-load counter) lives here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "config/shell_config.h"
#include "instance/single_instance_guard.h"
#include "net/early_socket.h"
#include "persist/window_state_store.h"
#include "platform/platform.h"
#include "startup/startup_sequence.h"
#include "window/navigation_policy.h"
#include "window/page_process_recovery.h"

namespace kelvo {

inline constexpr int kExitStartFailed = 1;

inline constexpr std::string_view kHubDidNotLoadText =
    "Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen.";

class MainWindow final : public WebViewDelegate, public std::enable_shared_from_this<MainWindow> {
 public:
  // What the owner is built from, each made before it in the program's assembly.
  struct Parts {
    std::shared_ptr<const ShellConfig> config;
    Platform& platform;
    SingleInstanceGuard& guard;
    std::shared_ptr<WindowStateStore> window_state;
    UpdaterFactory updater;
    std::shared_ptr<Bridge> bridge;
    // The connection to the hub's host opened at process start, for the first run; may be null.
    std::shared_ptr<EarlySocket> early_socket;
    // One run of the start-up sequence; tests put a recorder here.
    std::function<void(const StartupSteps&)> sequence = run_startup_sequence;
  };
  // Answers later starts from here on (the window comes forward).
  static std::shared_ptr<MainWindow> create(Parts parts);

  // Main thread. Runs the event loop: once it is ready the window is built on the loading page,
  // and the loop runs until the window has closed; then the window state is written and the
  // single-instance claim let go, and the loop's exit status returns. A window that cannot be
  // built fails the start: its line goes to `errors`, kExitStartFailed returns and nothing is
  // cleaned up.
  int run(std::ostream& errors);

  // The window while it is open; null before and after. Any thread.
  std::shared_ptr<Window> window() const;

  // The web view's calls, on the main thread.
  NavigationDecision allow_navigation(std::string_view url) override;
  void handle_page_load(std::string_view url, PageLoadEvent event) override;
  void handle_load_failure(std::string_view url) override;
  void handle_script_message(std::string_view sender_url, std::string_view message) override;
  void handle_page_process_end(std::string_view url, PageProcessEnd end) override;
  void handle_engine_failure(std::string_view reason) override;

 private:
  explicit MainWindow(Parts parts);

  // Builds window "main" on the loading page; once per process.
  Result<void> setup_main_window();
  void window_destroyed();
  // One run of the start-up sequence, on a new thread that nobody joins.
  void start_sequence(std::shared_ptr<Window> window);
  StartupSteps startup_steps(std::shared_ptr<Window> window);
  void fail_start(const std::string& line);

  Parts parts_;
  const NavigationPolicy policy_;
  std::string label_;
  std::string first_page_url_;
  PageProcessRecovery page_recovery_;  // main thread
  std::ostream* errors_ = nullptr;
  bool failed_ = false;

  mutable std::mutex window_mutex_;
  std::shared_ptr<Window> window_;

  std::atomic<bool> update_step_done_{false};
  std::atomic<bool> first_run_started_{false};
  std::atomic<std::uint64_t> hub_page_loads_{0};
};

}  // namespace kelvo
