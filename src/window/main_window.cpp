#include "window/main_window.h"

#include <system_error>
#include <thread>

#include "config/platform_table.h"
#include "folders/folders.h"
#include "log/append_log.h"
#include "net/connection_share.h"
#include "startup/probe_hub.h"
#include "url/url.h"
#include "window/error_page.h"
#include "window/hub_preconnect.h"
#include "window/main_window_description.h"
#include "window/page_process_recovery.h"
#include "window/shell_web_features.h"
#include "window/status_display.h"

namespace kelvo {

std::shared_ptr<MainWindow> MainWindow::create(Parts parts) {
  std::shared_ptr<MainWindow> owner(new MainWindow(std::move(parts)));
  std::weak_ptr<MainWindow> weak = owner;
  // A later start brings the window forward: out of the minimised state and into the focus; a
  // hidden window stays hidden, and the command line is not used.
  owner->parts_.guard.answer_later_starts([weak](const auto&, const auto&) {
    auto self = weak.lock();
    auto window = self ? self->window() : nullptr;
    if (!window) return;
    window->unminimize();
    window->focus();
  });
  return owner;
}

MainWindow::MainWindow(Parts parts) : parts_(std::move(parts)), policy_(parts_.config->hub_url) {}

int MainWindow::run(std::ostream& errors) {
  errors_ = &errors;
  int status = parts_.platform.loop().run([this] {
    auto set_up = setup_main_window();
    if (!set_up.ok() && !failed_) fail_start("Failed to setup app: " + set_up.error().text());
  });
  if (failed_) return kExitStartFailed;
  parts_.window_state->save_at_exit();
  parts_.guard.release();
  return status;
}

void MainWindow::fail_start(const std::string& line) {
  failed_ = true;
  *errors_ << line << std::endl;
  parts_.platform.loop().quit(kExitStartFailed);
}

Result<void> MainWindow::setup_main_window() {
  auto spec = main_window_description(*parts_.config);
  if (!spec.ok()) {
    // Not a setup failure: the configuration itself is broken, and the message says so as is.
    fail_start(spec.error().text());
    return spec.error();
  }
  label_ = spec->label;
  first_page_url_ = spec->url;
  // The bridge first: the title bar's script calls it.
  spec->init_scripts.insert(spec->init_scripts.begin(), parts_.bridge->script(label_));
  // The engine's connection to the hub, warmed while the start-up sequence runs.
  if (auto preconnect = hub_preconnect_script(spec->url, parts_.config->hub_url); preconnect.ok())
    spec->init_scripts.push_back(std::move(preconnect).value());
  spec->script_message_channel = std::string(platform_table().native_channel_name);
  spec->top_level_origins = policy_.shown_web_origins();
  std::shared_ptr<PermissionStore> permissions;
  if (auto local = local_data_dir(parts_.config->identifier))
    permissions = std::make_shared<PermissionStore>(*local / kPermissionFileName);
  spec->web_features = std::make_shared<ShellWebFeatures>(parts_.config->product_name,
                                                          parts_.config->hub_url, permissions);

  auto created = parts_.platform.create_window(std::move(*spec), *this);
  if (!created.ok()) return created.error();
  std::shared_ptr<Window> window = *created;
  {
    std::lock_guard lock(window_mutex_);
    window_ = window;
  }
  std::weak_ptr<MainWindow> weak = weak_from_this();
  window->add_listener([weak](const WindowEvent& event) {
    if (event.kind != WindowEventKind::destroyed) return;
    if (auto self = weak.lock()) self->window_destroyed();
  });
  parts_.window_state->window_created(window);
  // Some window managers decorate a window as it is mapped; the result does not matter.
  window->set_decorations(false);
  return success();
}

void MainWindow::window_destroyed() {
  {
    std::lock_guard lock(window_mutex_);
    window_.reset();
  }
  // The program has this one window: closing it ends the program.
  parts_.platform.loop().quit(0);
}

std::shared_ptr<Window> MainWindow::window() const {
  std::lock_guard lock(window_mutex_);
  return window_;
}

NavigationDecision MainWindow::allow_navigation(std::string_view url) {
  return policy_.allow_navigation(url);
}

void MainWindow::handle_page_load(std::string_view url_text, PageLoadEvent event) {
  if (event == PageLoadEvent::started) {
    // The page that made them is going away: calls held for it will never be answered.
    parts_.bridge->page_gone(label_);
    return;
  }
  auto url = Url::parse(url_text);
  if (!url.ok()) return;

  if (is_local_url(*url)) {
    auto shown = window();
    if (!shown) return;
    if (is_error_page(*url)) {
      hub_fehler(*shown, kHubDidNotLoadText);
      return;
    }
    start_sequence(std::move(shown));
    return;
  }
  // The load watch of the runs compares two readings of this counter.
  if (policy_.is_hub_origin(*url)) hub_page_loads_.fetch_add(1);
}

void MainWindow::handle_load_failure(std::string_view url_text) {
  // Failures of local pages are left alone, so a broken error page cannot loop.
  auto url = Url::parse(url_text);
  if (url.ok() && is_local_url(*url)) return;
  if (auto shown = window()) shown->navigate(error_page_url());
}

void MainWindow::handle_script_message(std::string_view sender_url, std::string_view message) {
  parts_.bridge->handle_message(label_, std::string(sender_url), std::string(message));
}

void MainWindow::handle_page_process_end(std::string_view url_text, PageProcessEnd end) {
  // Calls of the page that went with the process will never be answered.
  parts_.bridge->page_gone(label_);
  auto url = Url::parse(url_text);
  const bool hub_page = url.ok() && policy_.is_hub_origin(*url);
  const bool error_page = url.ok() && is_error_page(*url);
  const auto recovery =
      page_recovery_.decide(url_text, hub_page, error_page, end, PageProcessRecovery::Clock::now());
  append_log(parts_.config->identifier, recovery.log_line);
  auto shown = window();
  if (!shown) return;
  switch (recovery.action) {
    case PageRecovery::Action::reload_page:
      shown->navigate(recovery.url);
      break;
    case PageRecovery::Action::start_again:
      shown->navigate(first_page_url_);
      break;
    case PageRecovery::Action::show_error_page:
      shown->navigate(error_page_url());
      break;
    case PageRecovery::Action::give_up:
      break;
  }
}

void MainWindow::handle_engine_failure(std::string_view reason) {
  const std::string line = "Failed to setup app: " + std::string(reason);
  // A windowed program has no console to show the line on.
  append_log(parts_.config->identifier, line);
  if (!failed_) fail_start(line);
}

void MainWindow::start_sequence(std::shared_ptr<Window> window) {
  try {
    // The thread holds the owner, and with it the state runs share, for as long as it runs.
    std::thread([self = shared_from_this(), window = std::move(window)] {
      self->parts_.sequence(self->startup_steps(window));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the loading page stays; a reload tries again.
  }
}

StartupSteps MainWindow::startup_steps(std::shared_ptr<Window> window) {
  const auto& config = parts_.config;
  StartupSteps steps;
  steps.hub_url = config->hub_url;
  steps.user_agent = shell_user_agent(config->version);
  steps.error_page_url = error_page_url();
  steps.updater = parts_.updater ? parts_.updater() : UpdaterSteps{};
  // A run without a connection cache still works, one connection for each request.
  if (auto connections = ConnectionShare::create(parts_.early_socket); connections.ok())
    steps.connections = std::move(connections).value();
  steps.probe_hub = [config](const Url& hub, std::string_view user_agent,
                             const std::shared_ptr<ConnectionShare>& connections) {
    return probe_hub(hub, user_agent, config->extra_trusted_cert, connections);
  };
  steps.hub_text = [window](std::string_view text) { hub_text(*window, text); };
  steps.hub_fehler = [window](std::string_view text) { hub_fehler(*window, text); };
  steps.navigate = [window](const std::string& url) { window->navigate(url); };
  steps.append_log = [config](std::string_view message) {
    append_log(config->identifier, message);
  };
  steps.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  steps.update_step_done = &update_step_done_;
  steps.first_run_started = &first_run_started_;
  steps.hub_page_loads = &hub_page_loads_;
  return steps;
}

}  // namespace kelvo
