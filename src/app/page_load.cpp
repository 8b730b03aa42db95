#include "app/page_load.h"

#include "window/page_load_handler.h"

namespace kelvo {

void handle_application_page_load(Application& app, const PageLoad& load) {
  std::weak_ptr<Application> weak = app.weak_from_this();
  PageLoadContext context;
  context.hub_url = app.config().hub_url;
  context.find_window = [&app](const std::string& label) { return app.window(label); };
  if (app.startup_sequence()) {
    context.start_sequence = [weak](std::shared_ptr<Window> window) {
      // The thread holds the application for as long as its run lasts.
      if (auto owner = weak.lock()) owner->startup_sequence()(owner, std::move(window));
    };
  }
  handle_page_load(load, context);
}

}  // namespace kelvo
