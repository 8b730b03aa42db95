#pragma once
// The switchboard of the start: a finished loading page starts the start-up sequence, a
// finished error page gets its text, a finished hub page is counted.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web_view.h"
#include "platform/window.h"

namespace kelvo {

inline constexpr std::string_view kHubDidNotLoadText =
    "Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen.";

using WindowLookup = std::function<std::shared_ptr<Window>(const std::string& label)>;
// One run of the start-up sequence; called on a new thread that nobody joins.
using StartupSequence = std::function<void(std::shared_ptr<Window>)>;

struct PageLoadContext {
  std::string hub_url;
  WindowLookup find_window;
  StartupSequence start_sequence;
};

// Main thread; never blocks.
void handle_page_load(const PageLoad& load, const PageLoadContext& context);

// A failed load of the main frame shows the local error page instead of the engine's own.
// Failures of local pages are left alone, so a broken error page cannot loop.
void handle_load_failure(const LoadFailure& failure, const WindowLookup& find_window);

}  // namespace kelvo
