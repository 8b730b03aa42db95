#include "app/setup_main_window.h"

#include "url/url.h"
#include "window/main_window_description.h"
#include "window/navigation_policy.h"
#include "window/page_load_handler.h"

namespace kelvo {

Result<void> setup_main_window(Application& app) {
  auto spec = main_window_spec(app.config());
  if (!spec.ok()) {
    // Not a setup failure: the configuration itself is broken, and the message says so as is.
    app.exit_fatally(spec.error().text());
    return spec.error();
  }

  Desktop& desktop = app.platform().desktop();
  std::string hub_url = app.config().hub_url;
  spec->handlers.allow_navigation = [&desktop, hub_url](const std::string& url) {
    return allow_navigation_text(url, hub_url, desktop);
  };
  // The http(s) part of allow_navigation, so a foreign address can be stopped before it is sent.
  if (auto hub = Url::parse(hub_url); hub.ok())
    spec->top_level_origins.push_back(hub->origin().serialize());
  spec->top_level_hosts.emplace_back(kLocalHost);
  std::weak_ptr<Application> weak = app.weak_from_this();
  spec->handlers.on_load_failure = [weak](const LoadFailure& failure) {
    auto owner = weak.lock();
    if (!owner) return;
    handle_load_failure(failure,
                        [&owner](const std::string& label) { return owner->window(label); });
  };

  auto window = app.create_window(std::move(*spec));
  if (!window.ok()) return window.error();
  // Some window managers decorate a window as it is mapped; the result does not matter.
  (*window)->set_decorations(false);
  return success();
}

}  // namespace kelvo
