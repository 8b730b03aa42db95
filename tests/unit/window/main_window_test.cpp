/*
 * Drives the owner of the main window through program runs on a platform without a display.
 * Program joins real parts, such as the state store and the bridge, to fakes that record what is
 * done to the window, and a scenario plays the backend while the event loop runs: it reports page
 * loads, failures, script messages and later starts. SequenceRuns stands in for the start-up
 * sequence and keeps the steps each run was given; the runs arrive on other threads, so tests wait
 * before reading them. Where a scenario's window calls are compared, those from creating the
 * window are cleared first.
 */
#include "window/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <sstream>
#include <thread>

#include "fake_platform.h"
#include "file_text.h"
#include "log_file.h"
#include "persist/window_state_file.h"
#include "window/hub_preconnect.h"
#include "window/main_window_description.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The call as the fake window records it: the word eval and then the script, with the text quoted
// as a string literal.
constexpr const char* kErrorPageText =
    "eval hubFehler(\"Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen.\")";

// Each call makes a fresh configuration, so a test can change its own before handing it to Program
// without touching the one the bridge is built from.
std::shared_ptr<ShellConfig> test_config() {
  auto config = std::make_shared<ShellConfig>();
  config->product_name = "Kelvo Hub";
  config->identifier = "de.kelvo.hub";
  config->version_text = "0.2.11";
  config->version = *SemVer::parse("0.2.11");
  config->hub_url = "https://hub.example.de";
  WindowConfig entry;
  entry.label = "main";
  entry.url = "index.html";
  entry.title = "Kelvo Hub";
  config->windows.push_back(entry);
  return config;
}

// The runs of the start-up sequence, recorded on the threads they arrive on.
class SequenceRuns {
 public:
  // The returned function points to this object, which therefore has to outlive the threads that
  // may still call it.
  std::function<void(const StartupSteps&)> recorder() {
    return [this](const StartupSteps& steps) {
      std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
      steps_.push_back(steps);
      changed_.notify_all();
    };
  }
  // Waits briefly for `count` runs, then reports how many came.
  std::size_t wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait as well, so a run that came earlier is not
    // missed. After two seconds the count is returned as it stands and the caller's comparison
    // fails.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return steps_.size() >= count; });
    return steps_.size();
  }
  // Gives a surplus run 50 milliseconds to appear. wait_for() returns as soon as enough runs have
  // come, so it cannot show that no more follow.
  std::size_t settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex_);
    return steps_.size();
  }
  // Returns a copy, so that the caller can read it while another run is being added.
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // Runs are counted from zero in the order in which they were recorded. at() throws for a run
  // that has not come, so wait_for() goes first.
  StartupSteps steps(std::size_t run) {
    std::lock_guard lock(mutex_);
    return steps_.at(run);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
  std::vector<StartupSteps> steps_;
};

// The owner of window "main" among fakes: a display-less platform, a window state store in a
// scratch folder, a counting single-instance claim, the real bridge, a recording sequence.
class Program {
 public:
  // The process id and the test's name keep the folders of tests that run side by side apart. Two
  // Programs alive at once in the same test would share one, so tests that need several let each
  // go before the next.
  explicit Program(std::shared_ptr<ShellConfig> config = test_config())
      : config_(std::move(config)),
        folder_(std::filesystem::temp_directory_path() /
                ("kelvo-main-window-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(folder_);
    // Keeps the receiver, so that a test can play a later start by calling later_start, and hands
    // out a claim that counts in releases when it is let go.
    platform.claim = [this](const std::string&, SecondStartReceiver receiver) {
      later_start = std::move(receiver);
      return InstanceClaimResult{false, std::make_unique<test::FakeClaim>([this] { ++releases; })};
    };
  }
  ~Program() { std::filesystem::remove_all(folder_); }

  // The pieces in the program's order, then the owner.
  MainWindow& build() {
    // By the end of build() the claim is made and later_start is set, although there is no window
    // yet.
    guard_ = std::make_unique<SingleInstanceGuard>(platform, config_->identifier);
    // The window is looked up by its label at each use and not held, so the store and the bridge
    // follow it as it comes and goes.
    WindowLookup windows = [this](const std::string& label) { return platform.window(label); };
    store_ = WindowStateStore::create([this]() -> Result<std::filesystem::path> { return folder_; },
                                      kProgramPersistFlags, windows);
    // The state has to be loaded before the window is created, because restoring it is part of the
    // creation.
    store_->load();
    // The bridge's permissions need a hub address that parses, whatever the owner is given.
    bridge_ = *Bridge::create(test_config(), store_, windows, errors);
    owner_ = MainWindow::create({config_, platform, *guard_, store_,
                                 [this] {
                                   // Counts how often the owner asks for an updater. An empty one
                                   // will do, since the recorder stores the steps without running
                                   // them.
                                   ++updaters_made;
                                   return UpdaterSteps{};
                                 },
                                 bridge_, nullptr, runs.recorder()});
    return *owner_;
  }

  // Runs the event loop; `scenario` comes once the loop has nothing else to do, and the user
  // closes the window after it.
  int run(std::function<void(MainWindow&)> scenario = nullptr) {
    // A test may have called build() already to act before the loop runs; building again would
    // replace the owner it holds a reference to.
    if (!owner_) build();
    platform.loop_.when_idle = [this, scenario] {
      if (scenario) scenario(*owner_);
      // The window is asked for only after the scenario, which may have closed it.
      if (auto shown = owner_->window()) shown->close();
    };
    return owner_->run(errors);
  }

  // The fake platform keeps the window object after it has closed, so its calls can still be read
  // once run() has returned.
  test::FakeWindow& window() { return *platform.windows.at(0); }
  bool state_file_written() const {
    return std::filesystem::exists(folder_ / kWindowStateFileName);
  }
  // Cuts the key out of the bridge's script, which is the first init script: the text from the
  // marker to the next quote. It needs a window that has been created.
  std::string invoke_key() const {
    const std::string& script = platform.specs.at(0).init_scripts.at(0).source;
    const std::string marker = "const invokeKey = \"";
    const auto start = script.find(marker) + marker.size();
    return script.substr(start, script.find('"', start) - start);
  }

  test::FakePlatform platform;
  std::ostringstream errors;
  SequenceRuns runs;
  SecondStartReceiver later_start;
  int releases = 0;
  int updaters_made = 0;

 private:
  std::shared_ptr<ShellConfig> config_;
  std::filesystem::path folder_;
  std::unique_ptr<SingleInstanceGuard> guard_;
  std::shared_ptr<WindowStateStore> store_;
  std::shared_ptr<Bridge> bridge_;
  // Members are destroyed in reverse order, so the owner goes before the bridge, the store and the
  // guard, and before the recorder and the platform it was given.
  std::shared_ptr<MainWindow> owner_;
};

void finished(MainWindow& owner, const char* url) {
  owner.handle_page_load(url, PageLoadEvent::finished);
}

TEST(MainWindow, BuildsMainOnTheLoadingPageOnceAndClosingEndsTheProgramWithCleanUp) {
  Program p;
  EXPECT_EQ(p.run(), 0);
  // The claim comes before the window, so a second start can be noticed before it shows a window
  // of its own.
  EXPECT_THAT(p.platform.events, ElementsAre("claim de.kelvo.hub", "window main"));
  EXPECT_EQ(p.platform.loop_.runs, 1);

  const WindowSpec& spec = p.platform.specs.at(0);
  EXPECT_EQ(spec.url, "app://localhost/index.html");
  ASSERT_EQ(spec.init_scripts.size(), 3u);
  EXPECT_THAT(spec.init_scripts[0].source, HasSubstr("__SHELL_INTERNALS__"))
      << "the bridge comes first: the title bar calls it";
  EXPECT_EQ(spec.init_scripts[1].source, TITLE_BAR_SCRIPT);
  // Building the expected hint with the same function checks that the right page and hub addresses
  // go in; the script's text has its own tests.
  EXPECT_EQ(spec.init_scripts[2].source,
            hub_preconnect_script(spec.url, "https://hub.example.de")->source);
  EXPECT_EQ(spec.script_message_channel, "ipc");
  auto hub = Url::parse("https://hub.example.de/any/path");
  auto foreign = Url::parse("https://example.org/");
  auto local = Url::parse("http://app.localhost/");
  // The whole origin counts, so a hub address with another path is allowed, and so is the http
  // form of the local origin.
  EXPECT_TRUE(spec.top_level_origins.contains(*hub));
  EXPECT_TRUE(spec.top_level_origins.contains(*local));
  EXPECT_FALSE(spec.top_level_origins.contains(*foreign));

  // Restored (a first start: shown and focused) as it is created, then frameless; the user
  // closes it.
  EXPECT_THAT(p.window().calls(), ElementsAre("show", "focus", "decorations off", "close"));
  EXPECT_TRUE(p.state_file_written());
  EXPECT_EQ(p.releases, 1) << "the claim is let go once the loop has ended";
  EXPECT_EQ(p.errors.str(), "");
  EXPECT_EQ(p.platform.window("main"), nullptr);
}

TEST(MainWindow, WindowThatCannotBeBuiltFailsTheStartWithoutCleanUp) {
  Program p;
  p.platform.fail_windows = true;
  EXPECT_EQ(p.run(), kExitStartFailed);
  EXPECT_EQ(p.errors.str(), "Failed to setup app: the web view could not be created\n");
  // Cleaning up belongs to a loop that has run. The claim is still held here because the Program,
  // and with it the guard, is alive.
  EXPECT_FALSE(p.state_file_written());
  EXPECT_EQ(p.releases, 0);
}

TEST(MainWindow, MissingWindowEntryIsFatalWithItsOwnMessage) {
  auto config = test_config();
  config->windows.clear();
  Program p(config);
  EXPECT_EQ(p.run(), kExitStartFailed);
  EXPECT_TRUE(p.errors.str().starts_with("Fenster main in ")) << p.errors.str();
  // The missing entry is reported in its own words, without the prefix that a web view that cannot
  // be created gets.
  EXPECT_EQ(p.errors.str().find("Failed to setup app"), std::string::npos);
  EXPECT_TRUE(p.platform.windows.empty());
}

TEST(MainWindow, NavigationsAreDecisionsAndFailedLoadsGiveWayToTheErrorPage) {
  Program p;
  p.run([&](MainWindow& owner) {
    EXPECT_EQ(owner.allow_navigation("https://hub.example.de/start"), NavigationDecision::show);
    EXPECT_EQ(owner.allow_navigation("https://example.org/"), NavigationDecision::hand_to_system);
    EXPECT_EQ(owner.allow_navigation("app://localhost/?fehler"), NavigationDecision::show);
    EXPECT_EQ(owner.allow_navigation("about:blank"), NavigationDecision::refuse);
    p.window().clear_calls();
    owner.handle_load_failure("https://hub.example.de/");
    // A broken error page must not loop.
    owner.handle_load_failure("app://localhost/?fehler");
    // Two failures were reported but one navigation is expected: the failure of the error page
    // itself adds none.
    EXPECT_THAT(p.window().calls(), ElementsAre("navigate app://localhost/?fehler"));
  });
  EXPECT_TRUE(p.platform.desktop_.opened.empty()) << "the backend carries decisions out";
}

// The page's process ended: the hub page comes back at its address, the loading page starts
// again, and a second end soon after gives way to the error page; each end is logged.
TEST(MainWindow, APageWhoseProcessEndedIsShownAgainOrGivesWayToTheErrorPage) {
  // The log is written below XDG_DATA_HOME, so the variable has to point to this test's folder
  // before a Program is built. The identifier names the subfolder read at the end.
  const auto data =
      std::filesystem::temp_directory_path() / ("kelvo-page-process-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  {
    Program p;
    p.run([&](MainWindow& owner) {
      p.window().clear_calls();
      owner.handle_page_process_end("https://hub.example.de/akte?id=7", PageProcessEnd::crashed);
      owner.handle_page_process_end("https://hub.example.de/akte?id=7", PageProcessEnd::crashed);
      // The first end reloads the page with its query intact; the second follows at once and
      // therefore leads to the error page.
      EXPECT_THAT(p.window().calls(), ElementsAre("navigate https://hub.example.de/akte?id=7",
                                                  "navigate app://localhost/?fehler"));
    });
  }
  {
    // A new Program has no earlier end to remember, so this one counts as a first end and the page
    // is loaded again.
    Program p;
    p.run([&](MainWindow& owner) {
      p.window().clear_calls();
      owner.handle_page_process_end("app://localhost/index.html", PageProcessEnd::out_of_memory);
      EXPECT_THAT(p.window().calls(), ElementsAre("navigate app://localhost/index.html"));
    });
  }
  const std::string text = testing::read_log(data / "de.kelvo.hub");
  ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(data);
  // The line break straight after akte shows that the query ?id=7 is kept out of the log, although
  // the navigation above used it.
  EXPECT_THAT(text, HasSubstr("Seitenprozess beendet (abgestürzt): https://hub.example.de/akte\n"));
  EXPECT_THAT(text,
              HasSubstr("Seitenprozess beendet (zu viel Speicher): app://localhost/index.html"));
}

TEST(MainWindow, LoadingPageStartsOneRunOnItsOwnThreadPerFinishedLoad) {
  // Only the bare query fehler means the error page. With a value, a capital F, a second parameter
  // or nothing after the question mark, the address is still the loading page and starts a run.
  const char* loading_pages[] = {
      "app://localhost/",          "app://localhost/index.html", "http://app.localhost/",
      "app://localhost/?fehler=1", "app://localhost/?Fehler",    "app://localhost/?fehler&x",
      "app://localhost/?",
  };
  for (const char* url : loading_pages) {
    Program p;
    p.run([&](MainWindow& owner) {
      p.window().clear_calls();
      finished(owner, url);
      EXPECT_EQ(p.runs.wait_for(1), 1u) << url;
      // The wait above proves that a run came, and this one that it stayed the only one.
      EXPECT_EQ(p.runs.settle(), 1u) << url;
      // The scenario runs on the event loop's thread; a run with the same id would hold up the
      // window for as long as the start-up sequence takes.
      EXPECT_NE(p.runs.threads().front(), std::this_thread::get_id()) << url;
      EXPECT_TRUE(p.window().calls().empty()) << url;
    });
  }
}

TEST(MainWindow, EveryRunGetsTheWindowTheUpdaterAndTheStateRunsShare) {
  Program p;
  p.run([&](MainWindow& owner) {
    finished(owner, "app://localhost/");
    finished(owner, "app://localhost/");
    ASSERT_EQ(p.runs.wait_for(2), 2u) << "reloading the loading page starts another run";
    StartupSteps first = p.runs.steps(0);
    StartupSteps second = p.runs.steps(1);
    EXPECT_EQ(p.updaters_made, 2);
    EXPECT_EQ(first.hub_url, "https://hub.example.de");
    EXPECT_TRUE(first.user_agent.ends_with(" KelvoHub/0.2.11")) << first.user_agent;
    EXPECT_EQ(first.error_page_url, "app://localhost/?fehler");
    ASSERT_NE(first.update_step_done, nullptr);
    // These are comparisons of pointers: equal values in separate copies would not let a later run
    // learn what an earlier one has done.
    EXPECT_EQ(first.update_step_done, second.update_step_done);
    EXPECT_EQ(first.hub_page_loads, second.hub_page_loads);

    // A settled update step is seen by later runs.
    first.update_step_done->store(true);
    EXPECT_TRUE(second.update_step_done->load());

    p.window().clear_calls();
    // The steps are called by hand to see that each one reaches the window, and that the texts
    // arrive as quoted literals.
    first.hub_text("Update auf Version 0.2.12 wird geladen …");
    first.hub_fehler("Die Hub-Adresse ist ungültig.");
    first.navigate("https://hub.example.de/");
    EXPECT_THAT(p.window().calls(),
                ElementsAre("eval hubText(\"Update auf Version 0.2.12 wird geladen …\")",
                            "eval hubFehler(\"Die Hub-Adresse ist ungültig.\")",
                            "navigate https://hub.example.de/"));
  });
}

TEST(MainWindow, ErrorPageGetsItsTextAndStartsNoRun) {
  for (const char* url : {"app://localhost/?fehler", "http://app.localhost/?fehler",
                          "app://localhost/index.html?fehler#oben"}) {
    Program p;
    p.run([&](MainWindow& owner) {
      p.window().clear_calls();
      finished(owner, url);
      // No run is expected, so there is nothing to wait for and the test can only let some time
      // pass.
      EXPECT_EQ(p.runs.settle(), 0u) << url;
      EXPECT_THAT(p.window().calls(), ElementsAre(kErrorPageText)) << url;
    });
  }
}

TEST(MainWindow, StartEventsAndLoadsWithoutAWindowChangeNothing) {
  Program p;
  // Building first gives the test an owner that can be told of a load before run() creates the
  // window.
  MainWindow& owner = p.build();
  finished(owner, "app://localhost/");  // before the window exists
  p.run([&](MainWindow& open) {
    p.window().clear_calls();
    for (const char* url :
         {"app://localhost/", "app://localhost/?fehler", "https://hub.example.de/"})
      open.handle_page_load(url, PageLoadEvent::started);
    EXPECT_TRUE(p.window().calls().empty());
  });
  finished(owner, "app://localhost/");  // after it has closed
  finished(owner, "app://localhost/?fehler");
  EXPECT_EQ(p.runs.settle(), 0u);
}

TEST(MainWindow, CountsFinishedLoadsOfTheHubOriginOnly) {
  // An origin is scheme, host and port. Port 443 is the default for https and counts as the same
  // origin, while http or port 8443 makes another one.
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
  Program p;
  p.run([&](MainWindow& owner) {
    // This one run is needed only to get at the counter, which the owner goes on updating and the
    // table below reads directly.
    finished(owner, "app://localhost/");
    ASSERT_EQ(p.runs.wait_for(1), 1u);
    const std::atomic<std::uint64_t>* loads = p.runs.steps(0).hub_page_loads;
    for (const auto& c : cases) {
      const std::uint64_t before = loads->load();
      finished(owner, c.url);
      // The same address is also reported as started, which must add nothing: a hub page raises
      // the counter by 1 and not by 2.
      owner.handle_page_load(c.url, PageLoadEvent::started);
      EXPECT_EQ(loads->load() - before, c.counted) << c.url;
    }
    EXPECT_EQ(p.runs.settle(), 1u);
  });
}

TEST(MainWindow, UnparsableHubUrlCountsNothing) {
  auto config = test_config();
  // This address does not parse, so there is no origin to compare with and even the usual hub page
  // is not counted.
  config->hub_url = "::";
  Program p(config);
  p.run([&](MainWindow& owner) {
    finished(owner, "app://localhost/");
    ASSERT_EQ(p.runs.wait_for(1), 1u);
    finished(owner, "https://hub.example.de/");
    EXPECT_EQ(p.runs.steps(0).hub_page_loads->load(), 0u);
  });
}

TEST(MainWindow, ScriptMessagesAreJudgedByTheirSendersAddress) {
  Program p;
  p.run([&](MainWindow& owner) {
    p.window().clear_calls();
    const std::string key = p.invoke_key();
    // Checked first, because a key cut out wrongly would otherwise show up below as a puzzling
    // refusal.
    ASSERT_EQ(key.size(), 20u);
    const std::string call = R"({"cmd":"plugin:app|name","callback":1,"error":2,"payload":{},)"
                             R"("__SHELL_INVOKE_KEY__":")" +
                             key + "\"}";
    // Both senders use the same message with the same valid key, so only the address can make the
    // difference: the hub is refused through callback 2, the error one, and the local page gets
    // the product name through callback 1.
    owner.handle_script_message("https://hub.example.de/page", call);
    owner.handle_script_message("app://localhost/", call);
    owner.handle_script_message("app://localhost/", "not an envelope");
    const auto calls = p.window().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0],
              "eval window.__SHELL_INTERNALS__.runCallback(2, \"Command plugin:app|name not "
              "allowed by ACL\")");
    EXPECT_EQ(calls[1], "eval window.__SHELL_INTERNALS__.runCallback(1, \"Kelvo Hub\")");
    // Text that is not an envelope names no callback to answer, so the problem goes to the page's
    // console.
    EXPECT_TRUE(calls[2].starts_with("eval console.error(")) << calls[2];
  });
}

TEST(MainWindow, LaterStartBringsTheWindowForward) {
  Program p;
  p.run([&](MainWindow&) {
    p.window().clear_calls();
    ASSERT_TRUE(p.later_start);
    p.later_start({{"/usr/bin/kelvo-hub", "--x"}, "/tmp"});
    // The window is restored before it is focused, so the focus goes to a window that is on the
    // screen. The arguments and the folder of the later start play no part in these calls.
    EXPECT_THAT(p.window().calls(), ElementsAre("unminimize", "focus"));
  });
}

TEST(MainWindow, LaterStartWithoutTheWindowDoesNothing) {
  Program p;
  p.build();
  // The receiver is in place from build() on, so a later start can arrive before there is a window
  // to bring forward.
  ASSERT_TRUE(p.later_start);
  p.later_start({{"/usr/bin/kelvo-hub"}, "/"});
  EXPECT_TRUE(p.platform.windows.empty());
}

}  // namespace
}  // namespace kelvo
