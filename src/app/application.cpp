/*
 * Collects services, schemes, handlers and window preparers first; run() then builds the platform,
 * registers the schemes, initialises the services and hands control to the event loop until it
 * quits. Windows created meanwhile pass through the preparers, are kept by label under a mutex and
 * leave the map when destroyed, the last one ending the loop. A fatal error sets a flag that makes
 * run() report a failed start and skip the services' closing calls.
 */
#include "app/application.h"

#include <array>

#include "base/secure_random.h"
#include "base/z85.h"

namespace kelvo {
namespace {

std::string make_invoke_key() {
  // Sixteen bytes are a multiple of four, as Z85 needs, and encode to 20 characters.
  std::array<std::uint8_t, 16> bytes{};
  secure_random_bytes(bytes);
  auto key = z85_encode(bytes);
  return key.ok() ? *key : std::string();
}

}  // namespace

std::shared_ptr<Application> Application::create() {
  std::shared_ptr<Application> app(new Application());
  app->invoke_key_ = make_invoke_key();
  return app;
}

void Application::add_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
}

void Application::set_page_load_handler(PageLoadHandler handler) {
  page_load_handler_ = std::move(handler);
}

void Application::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
}

void Application::set_startup_sequence(StartupSequence sequence) {
  startup_sequence_ = std::move(sequence);
}

void Application::add_scheme(SchemeRegistration registration) {
  schemes_.push_back(std::move(registration));
}

int Application::run(std::shared_ptr<const ShellConfig> config,
                     const PlatformFactory& make_platform, std::ostream& errors) {
  errors_ = &errors;
  config_ = std::move(config);
  auto fail_start = [&](const std::string& text) {
    errors << "Kelvo Hub startet nicht: " << text << std::endl;
    return kExitStartFailed;
  };

  auto platform = make_platform(*config_);
  if (!platform.ok()) return fail_start(platform.error().text());
  platform_ = std::move(platform).value();
  // The schemes are handed over before the services are initialised and before the setup hook can
  // build a window; one added after this loop would not reach the platform.
  for (auto& scheme : schemes_) {
    if (auto registered = platform_->register_scheme(std::move(scheme)); !registered.ok())
      return fail_start(registered.error().text());
  }
  schemes_.clear();
  for (auto& service : services_) {
    if (auto ready = service->initialise(*this); !ready.ok())
      return fail_start(std::string(service->name()) + ": " + ready.error().text());
  }

  int status = platform_->loop().run([this] {
    if (!setup_hook_) return;
    auto setup = setup_hook_(*this);
    // A hook that has already called exit_fatally has had its message written, so its error is not
    // reported a second time.
    if (!setup.ok() && !fatal_) exit_fatally("Failed to setup app: " + setup.error().text());
  });
  if (fatal_) return kExitStartFailed;
  for (auto& service : services_) service->event_loop_ended(*this);
  before_exit();
  return status;
}

void Application::add_window_preparer(std::function<void(WindowSpec&)> prepare) {
  window_preparers_.push_back(std::move(prepare));
}

Result<std::shared_ptr<Window>> Application::create_window(WindowSpec spec) {
  for (const auto& prepare : window_preparers_) prepare(spec);
  // The window keeps these callbacks and the application keeps the window, so a shared pointer in
  // them would form a cycle.
  std::weak_ptr<Application> weak = weak_from_this();
  auto user_handler = std::move(spec.handlers.on_page_load);
  spec.handlers.on_page_load = [weak, user_handler](const PageLoad& load) {
    if (user_handler) user_handler(load);
    auto app = weak.lock();
    if (app && app->page_load_handler_) app->page_load_handler_(*app, load);
  };
  std::string label = spec.label;
  auto created = platform_->create_window(std::move(spec));
  if (!created.ok()) return created.error();
  std::shared_ptr<Window> window = *created;
  {
    // The lock ends with this block, because a service's window_created below may call window(),
    // which takes the same non-recursive mutex.
    std::lock_guard lock(windows_mutex_);
    windows_[label] = window;
  }
  window->add_listener([weak, label](const WindowEvent& event) {
    if (event.kind != WindowEventKind::destroyed) return;
    if (auto app = weak.lock()) app->forget_window(label);
  });
  for (auto& service : services_) service->window_created(*this, window);
  return window;
}

void Application::forget_window(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    none_left = windows_.empty();
  }
  // Closing the last window ends the program.
  if (none_left) platform_->loop().quit(0);
}

std::shared_ptr<Window> Application::window(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

// The first call wins: its message is written and the loop is told to quit, while later calls
// return at once.
void Application::exit_fatally(const std::string& message) {
  if (fatal_) return;
  fatal_ = true;
  if (errors_) *errors_ << message << std::endl;
  if (platform_) platform_->loop().quit(kExitStartFailed);
}

void Application::before_exit() {
  // The end of run() and a restart may both get here, on different threads; a second caller waits
  // until the first has finished.
  std::call_once(before_exit_once_, [this] {
    for (auto& service : services_) service->before_exit(*this);
  });
}

}  // namespace kelvo
