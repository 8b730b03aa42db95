/*
 * Sets off the next step by the address of a page that has finished or failed loading. Nothing is
 * kept here: the window lookup and the sequence arrive with the context, and hub loads go to a
 * shared counter.
 */
#include "window/page_load_handler.h"

#include <system_error>
#include <thread>

#include "config/platform_table.h"
#include "url/url.h"
#include "window/hub_page_loads.h"
#include "window/navigation_policy.h"
#include "window/status_display.h"

namespace kelvo {
namespace {

bool is_error_page(const Url& url) {
  return url.query() && *url.query() == "fehler";
}

void start_sequence_thread(const StartupSequence& sequence, std::shared_ptr<Window> window) {
  if (!sequence) return;
  try {
    // The thread owns copies of both, since it may outlive the caller. The catch covers only the
    // thread's creation, so `sequence` must let no exception escape.
    std::thread([sequence, window = std::move(window)] { sequence(window); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the loading page stays; a reload tries again.
  }
}

}  // namespace

void handle_page_load(const PageLoad& load, const PageLoadContext& context) {
  if (load.event != PageLoadEvent::finished) return;
  auto url = Url::parse(load.url);
  if (!url.ok()) return;

  if (is_local_url(*url)) {
    std::shared_ptr<Window> window =
        context.find_window ? context.find_window(load.webview_label) : nullptr;
    if (!window) return;
    // The error page is local as well; without this test, showing it would start the sequence
    // again.
    if (is_error_page(*url)) {
      hub_fehler(*window, kHubDidNotLoadText);
      return;
    }
    start_sequence_thread(context.start_sequence, std::move(window));
    return;
  }

  if (is_hub_origin(*url, context.hub_url)) hub_page_loads().fetch_add(1);
}

void handle_load_failure(const LoadFailure& failure, const WindowLookup& find_window) {
  auto url = Url::parse(failure.url);
  // An address that does not parse counts as foreign and still leads to the error page.
  if (url.ok() && is_local_url(*url)) return;
  std::shared_ptr<Window> window = find_window ? find_window(failure.webview_label) : nullptr;
  if (window) window->navigate(std::string(kPlatform.error_page_url));
}

}  // namespace kelvo
