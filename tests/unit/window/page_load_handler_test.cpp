/*
 * Checks what a finished, started or failed page load sets off: a start-up sequence on a thread of
 * its own, a text for the error page, a step of the hub page counter, or nothing. Fixture supplies
 * one fake window, a lookup that knows it by label and a recorder for the sequences. The handlers
 * are free functions that get all this through a context or a lookup. The counter sits outside the
 * fixture, so tests compare it with a value read beforehand.
 */
#include "window/page_load_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_window.h"
#include "window/hub_page_loads.h"

namespace kelvo {
namespace {

constexpr const char* kHub = "https://hub.example.de";

// Counts sequence runs, which arrive on threads of their own.
class SequenceRuns {
 public:
  // The function refers back to this object, so the recorder must outlive the threads that call
  // it.
  StartupSequence sequence() {
    return [this](std::shared_ptr<Window> window) {
      std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
      // Kept as a bare pointer for comparing identity only; the recorder does not keep the window
      // alive.
      windows_.push_back(window.get());
      changed_.notify_all();
    };
  }
  // Waits briefly for `count` runs, then reports how many came.
  std::size_t wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Ends early once enough runs are in, and after two seconds at the latest, so a missing run
    // gives a failed comparison and not a hang.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return threads_.size() >= count; });
    return threads_.size();
  }
  // Leaves 50 ms for an unwanted run to appear before it counts.
  std::size_t settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::vector<Window*> windows() {
    std::lock_guard lock(mutex_);
    return windows_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
  std::vector<Window*> windows_;
};

struct Fixture {
  std::shared_ptr<test::FakeWindow> window = std::make_shared<test::FakeWindow>("main");
  SequenceRuns runs;
  // Each call gives a new context over the same window and recorder, so runs from several contexts
  // add up. Its functions point back into the fixture, which has to stay alive while they are in
  // use.
  PageLoadContext context() {
    return {kHub,
            [this](const std::string& label) -> std::shared_ptr<Window> {
              // Any other label finds no window, which is how the tests play a load for a window
              // that is gone.
              return label == "main" ? window : nullptr;
            },
            runs.sequence()};
  }
};

PageLoad finished(const char* url, const char* label = "main") {
  return {label, url, PageLoadEvent::finished};
}

TEST(HandlePageLoad, LoadingPageStartsOneSequenceOnItsOwnThreadPerFinishedLoad) {
  const char* loading_pages[] = {
      "app://localhost/",          "app://localhost/index.html", "http://app.localhost/",
      "app://localhost/?fehler=1", "app://localhost/?Fehler",    "app://localhost/?fehler&x",
      "app://localhost/?",
  };
  for (const char* url : loading_pages) {
    Fixture f;
    handle_page_load(finished(url), f.context());
    EXPECT_EQ(f.runs.wait_for(1), 1u) << url;
    EXPECT_EQ(f.runs.settle(), 1u) << url;
    EXPECT_NE(f.runs.threads().front(), std::this_thread::get_id()) << url;
    // The sequence is handed the window that the lookup found, not another one.
    EXPECT_EQ(f.runs.windows().front(), f.window.get()) << url;
    EXPECT_TRUE(f.window->calls().empty()) << url;
  }
}

TEST(HandlePageLoad, ReloadingTheLoadingPageStartsAnotherSequence) {
  Fixture f;
  handle_page_load(finished("app://localhost/"), f.context());
  handle_page_load(finished("app://localhost/"), f.context());
  EXPECT_EQ(f.runs.wait_for(2), 2u);
}

// The error page is known by its query: neither the path nor a fragment behind the query changes
// the outcome.
TEST(HandlePageLoad, ErrorPageGetsItsTextAndStartsNoSequence) {
  for (const char* url : {"app://localhost/?fehler", "http://app.localhost/?fehler",
                          "app://localhost/index.html?fehler#oben"}) {
    Fixture f;
    handle_page_load(finished(url), f.context());
    EXPECT_EQ(f.runs.settle(), 0u) << url;
    EXPECT_EQ(f.window->calls(),
              std::vector<std::string>{
                  "eval hubFehler(\"Der Hub hat nicht geladen. Internet prüfen und noch einmal "
                  "versuchen.\")"})
        << url;
  }
}

TEST(HandlePageLoad, StartEventsAndUnknownWindowsChangeNothing) {
  Fixture f;
  std::uint64_t before = hub_page_loads().load();
  // The hub's address is among them so that the unchanged counter below also covers a hub page
  // that has only started to load.
  for (const char* url : {"app://localhost/", "app://localhost/?fehler", "https://hub.example.de/"})
    handle_page_load({"main", url, PageLoadEvent::started}, f.context());
  handle_page_load(finished("app://localhost/", "other"), f.context());
  handle_page_load(finished("app://localhost/?fehler", "other"), f.context());
  EXPECT_EQ(f.runs.settle(), 0u);
  EXPECT_TRUE(f.window->calls().empty());
  EXPECT_EQ(hub_page_loads().load(), before);
}

TEST(HandlePageLoad, CountsFinishedLoadsOfTheHubOriginOnly) {
  const struct {
    const char* url;
    std::uint64_t counted;
  } cases[] = {
      {"https://hub.example.de/", 1},
      {"https://hub.example.de/other/path?x=1", 1},
      {"https://hub.example.de:443/", 1},
      {"http://hub.example.de/", 0},
      {"https://hub.example.de:8443/", 0},
      {"https://example.org/", 0},
      {"about:blank", 0},
      {"not a url", 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::uint64_t before = hub_page_loads().load();
    handle_page_load(finished(c.url), f.context());
    // Works on the difference, as earlier cases and tests may already have raised the counter.
    EXPECT_EQ(hub_page_loads().load() - before, c.counted) << c.url;
    // Hub pages and foreign pages alike start no sequence, whether they are counted or not.
    EXPECT_EQ(f.runs.settle(), 0u) << c.url;
  }
}

TEST(HandlePageLoad, UnparsableHubUrlCountsNothing) {
  Fixture f;
  PageLoadContext context = f.context();
  // Changes this test's own context only. With no origin to compare, the page that counts 1 in the
  // test above counts nothing here.
  context.hub_url = "::";
  std::uint64_t before = hub_page_loads().load();
  handle_page_load(finished("https://hub.example.de/"), context);
  EXPECT_EQ(hub_page_loads().load(), before);
}

TEST(HandleLoadFailure, FailedPagesGiveWayToTheLocalErrorPage) {
  Fixture f;
  // Failures need no more than the lookup, so it is taken out of a context that is then dropped.
  auto find = f.context().find_window;
  handle_load_failure({"main", "https://hub.example.de/", "Could not resolve host"}, find);
  handle_load_failure({"main", "app://localhost/?fehler", "broken"}, find);
  handle_load_failure({"other", "https://hub.example.de/", "gone"}, find);
  // One line from three failures: the error page is not loaded again when it fails itself, and an
  // unknown window is passed over.
  EXPECT_EQ(f.window->calls(), std::vector<std::string>{"navigate app://localhost/?fehler"});
}

}  // namespace
}  // namespace kelvo
