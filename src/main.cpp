// Kelvo Hub: assembles the application, builds the compiled-in configuration on its own
// deep-stack thread, then runs the window event loop.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/application.h"
#include "app/local_schemes.h"
#include "app/page_bridge.h"
#include "app/page_load.h"
#include "app/setup_main_window.h"
#include "base/stack_thread.h"
#include "config/shell_config.h"
#include "instance/single_instance_guard.h"
#include "persist/window_state_service.h"
#include "platform/folders.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_single_instance.h"
#include "startup/startup_wiring.h"
#include "updater/new_program_trial.h"
#include "url/url.h"

namespace {

[[noreturn]] void fail_start(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// The record is large; building it wants more stack than the main thread keeps.
kelvo::ShellConfig build_config_on_context_thread() {
  auto task = kelvo::start_stack_task(kelvo::kContextThreadStackBytes, kelvo::build_shell_config);
  if (!task) fail_start("unable to create thread with 8MiB stack");
  auto config = task->join();
  if (!config) {
    std::fprintf(stderr, "Building the configuration failed: %s\n", config.error().text().c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  return std::move(config).value();
}

kelvo::Result<std::unique_ptr<kelvo::Platform>> make_gtk_platform(
    const kelvo::ShellConfig& config) {
  kelvo::WebProfileSettings profile;
  if (auto local = kelvo::local_data_dir(config.identifier)) {
    profile.data_dir = *local / "webview";
    profile.cache_dir = *local / "webview-cache";
  }
  if (!config.extra_trusted_cert.empty()) {
    auto hub = kelvo::Url::parse(config.hub_url);
    if (hub.ok()) {
      profile.trusted_certificate_pem = config.extra_trusted_cert;
      profile.trusted_host = hub->host();
    }
  }
  return kelvo::create_gtk_platform(std::move(profile));
}

}  // namespace

int main() {
  auto app = kelvo::Application::create();
  // Services in their order: single-instance guard, window state store, updater.
  app->add_service(std::make_unique<kelvo::SingleInstanceGuard>(kelvo::claim_gtk_single_instance,
                                                                kelvo::bring_main_window_forward));
  auto window_state = kelvo::make_window_state_store(app);
  app->add_service(std::make_unique<kelvo::WindowStateService>(window_state));
  app->set_page_load_handler(kelvo::handle_application_page_load);
  app->set_setup_hook(kelvo::setup_main_window);
  app->set_startup_sequence(
      [](std::shared_ptr<kelvo::Application> owner, std::shared_ptr<kelvo::Window> window) {
        kelvo::run_startup_sequence(kelvo::production_startup_steps(
            owner->shared_config(), std::move(window), [owner] { owner->before_exit(); }));
      });

  auto config = std::make_shared<const kelvo::ShellConfig>(build_config_on_context_thread());
  app->add_scheme(kelvo::local_page_scheme(config));
  if (auto bridged = kelvo::add_page_bridge(*app, config, std::cerr, window_state);
      !bridged.ok()) {
    std::fprintf(stderr, "%s\n", bridged.error().text().c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  // The clean-up has run inside run(). Start-up sequence threads are never joined, so the
  // process ends here rather than destroying globals under their feet; a failed start ends the
  // same way, without clean-up.
  int status = app->run(config, make_gtk_platform, std::cerr);
  // A new program on trial after an update: this process must live to put the old one back.
  kelvo::wait_while_new_program_on_trial();
  std::fflush(nullptr);
  std::_Exit(status);
}
