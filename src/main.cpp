// Kelvo Hub: builds the compiled-in configuration on its own deep-stack thread, assembles the
// program from its pieces in the order they must come to life, and runs the window event loop.
// The backend (GTK on Linux) comes in through create_platform.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/stack_thread.h"
#include "bridge/bridge.h"
#include "config/shell_config.h"
#include "folders/folders.h"
#include "instance/instance_channel.h"
#include "instance/single_instance_guard.h"
#include "net/early_socket.h"
#include "pages/serve_page_request.h"
#include "persist/window_state_store.h"
#include "platform/platform.h"
#include "startup/program_updater.h"
#include "updater/new_program_trial.h"
#ifndef _WIN32
#include "updater/verified_package_install.h"
#endif
#include "url/url.h"
#include "window/engine_notices.h"
#include "window/main_window.h"

namespace {

// The process ends without clean-up: start-up sequence threads are never joined, so nothing may
// be destroyed under their feet.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  end_process(kelvo::kExitStartFailed);
}

// The record is large; building it wants more stack than the main thread keeps.
kelvo::ShellConfig build_config_on_context_thread() {
  auto task = kelvo::start_stack_task(kelvo::kContextThreadStackBytes, kelvo::build_shell_config);
  if (!task) fail_start("unable to create thread with 8MiB stack");
  auto config = task->join();
  if (!config) fail_start("Building the configuration failed: " + config.error().text());
  return std::move(config).value();
}

// The web view's profile lives in the local data folder; dev builds trust the dev hub's
// certificate for the hub's host.
kelvo::PlatformSettings platform_settings(const kelvo::ShellConfig& config) {
  kelvo::PlatformSettings settings;
  settings.application_id = config.identifier;
  settings.instance_channel = kelvo::instance_channel();
  settings.runtime_missing = kelvo::runtime_missing_notice();
  settings.loader_missing = kelvo::loader_missing_notice();
  if (auto local = kelvo::local_data_dir(config.identifier)) settings.profile_folder = *local;
  if (!config.extra_trusted_cert.empty()) {
    if (auto hub = kelvo::Url::parse(config.hub_url); hub.ok()) {
      settings.trusted_certificate_pem = config.extra_trusted_cert;
      settings.trusted_host = hub->host();
    }
  }
  return settings;
}

// To the hub's host at its port; none for an address without a host.
std::shared_ptr<kelvo::EarlySocket> early_socket_to(const std::string& hub_url) {
  auto hub = kelvo::Url::parse(hub_url);
  if (!hub.ok() || !hub->has_host()) return nullptr;
  const auto port = hub->port() ? hub->port() : kelvo::default_port(hub->scheme());
  if (!port) return nullptr;
  std::string host = hub->host();
  // An IPv6 address is written in brackets, which the resolver does not take.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return kelvo::EarlySocket::open(host, *port);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // The package route's privileged step, run as root through pkexec: nothing else of the program
  // comes to life.
  if (argc >= 2 && argv[1] == kelvo::kInstallVerifiedPackageOption) {
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    end_process(kelvo::run_install_verified_package(arguments, stderr));
  }
#else
  static_cast<void>(argc);
  static_cast<void>(argv);
#endif

  // Read while this is the only thread: the mark leaves the environment.
  const bool on_trial = kelvo::take_on_trial_mark();
  const auto config = std::make_shared<const kelvo::ShellConfig>(build_config_on_context_thread());
#ifndef _WIN32
  // An update whose trial was interrupted is finished or undone before anything else: this may
  // start the previous program in this process's place.
  if (!on_trial) kelvo::repair_interrupted_update(*config, stderr);
#endif

  // The window shell: the event loop and the web views' environment.
  auto made = kelvo::create_platform(platform_settings(*config));
  if (!made.ok()) fail_start("Kelvo Hub startet nicht: " + made.error().text());
  kelvo::Platform& platform = **made;
  const kelvo::WindowLookup windows = [&platform](const std::string& label) {
    return platform.window(label);
  };

  // 1. The single-instance guard, before any window exists: a later start hands its command line
  //    to the running instance and ends here.
  //    A new program on trial after an update takes the claim over from the program that started
  //    it, so that a start during the trial reaches the program on trial.
  kelvo::SingleInstanceGuard guard(
      platform, config->identifier,
      on_trial ? kelvo::InstanceClaimMode::TakeOver : kelvo::InstanceClaimMode::FirstOrHandOver);
  if (guard.is_later_start()) end_process(EXIT_SUCCESS);

  // The hub's host is connected to while the window and the engine start; the first request of
  // the start-up sequence takes the connection over.
  auto early_socket = early_socket_to(config->hub_url);

  // 2. The window state store, with what the last run left.
  auto window_state = kelvo::program_window_state_store(config->identifier, windows);
  window_state->load();

  // 3. The updater, made anew for every run of the start-up sequence. Before the program is
  //    started anew in this one's place, the guard lets go.
  auto updater = kelvo::program_updater(
      config, [&guard] { guard.release(); }, on_trial);

  // 4. The page bridge, and the local origin and the bridge's endpoint as the web views reach
  //    them.
  auto bridge = kelvo::Bridge::create(config, window_state, windows, std::cerr);
  if (!bridge.ok()) fail_start(bridge.error().text());
  for (auto& scheme : {kelvo::local_page_scheme(config), (*bridge)->ipc_scheme()}) {
    if (auto registered = platform.register_scheme(scheme); !registered.ok())
      fail_start("Kelvo Hub startet nicht: " + registered.error().text());
  }

  // 5. The owner of window "main", which builds it once the event loop is ready and runs the
  //    loop until it has closed.
  auto main_window = kelvo::MainWindow::create(
      {config, platform, guard, window_state, updater, *bridge, early_socket});
  const int status = main_window->run(std::cerr);
  // A new program on trial after an update: this process must live to put the old one back.
  kelvo::wait_while_new_program_on_trial();
  end_process(status);
}
