/*
 * Runs an Application against a fake platform and checks what its start, its loop and its end
 * leave behind: exit status, error text, service log and recorded windows. Harness::run passes the
 * application a config and a factory; the factory builds the FakePlatform and keeps a raw pointer
 * to it for the checks that follow. Tests act from inside the setup hook, because the platform
 * does not exist before run() is called. The last test leaves the application out and calls the
 * handlers of the two local schemes directly.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "app/local_schemes.h"
#include "app/page_load.h"
#include "app/setup_main_window.h"
#include "fake_platform.h"

namespace kelvo {
namespace {

// Records its hooks in a log shared by all services.
class LoggingService : public Service {
 public:
  LoggingService(std::string name, std::vector<std::string>& log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  Result<void> initialise(Application&) override {
    // Logged before the refusal, so a service that fails still shows up in the log as having been
    // asked.
    log_.push_back(name_ + " init");
    if (fail_) return Error("refused");
    return success();
  }
  void window_created(Application&, const std::shared_ptr<Window>& window) override {
    log_.push_back(name_ + " window " + window->label());
  }
  void before_exit(Application&) override { log_.push_back(name_ + " exit"); }

 private:
  std::string name_;
  // A reference to the test's own log, which must outlive each hook call. Harness destroys its log
  // before its app, so a destructor added here must not write to it.
  std::vector<std::string>& log_;
  bool fail_;
};

std::shared_ptr<const ShellConfig> config_with_main() {
  ShellConfig config;
  config.hub_url = "https://hub.example.de";
  // Dereferenced without a check, which holds only as long as the literal is a valid version.
  config.package.version = *SemVer::parse("0.2.11");
  WindowConfig entry;
  entry.label = "main";
  entry.url = "index.html";
  entry.title = "Kelvo Hub";
  config.windows.push_back(entry);
  return std::make_shared<const ShellConfig>(std::move(config));
}

struct Harness {
  std::shared_ptr<Application> app = Application::create();
  // Not owned, and null until the factory in run() has been called. Tests read it after run() has
  // returned, so they rely on the application still holding the platform.
  test::FakePlatform* platform = nullptr;
  std::ostringstream errors;
  std::vector<std::string> log;

  int run(std::shared_ptr<const ShellConfig> config = config_with_main()) {
    return app->run(
        std::move(config),
        [this](const ShellConfig&) -> Result<std::unique_ptr<Platform>> {
          auto made = std::make_unique<test::FakePlatform>();
          // The pointer has to be taken before the move below, which leaves made empty.
          platform = made.get();
          return std::unique_ptr<Platform>(std::move(made));
        },
        errors);
  }
};

TEST(Application, ServicesInOrderSetupOnceCloseEndsTheLoopWithCleanUp) {
  Harness h;
  h.app->add_service(std::make_unique<LoggingService>("guard", h.log));
  h.app->add_service(std::make_unique<LoggingService>("store", h.log));
  h.app->add_service(std::make_unique<LoggingService>("updater", h.log));
  int setups = 0;
  h.app->set_setup_hook([&](Application& app) -> Result<void> {
    ++setups;
    h.log.push_back("setup");
    auto result = setup_main_window(app);
    // The user closes the window.
    app.platform().loop().post([&app] { app.window("main")->close(); });
    return result;
  });

  // FakeLoop::run gives -1 when its queue drains without a quit, so 0 points to the close having
  // made the loop quit.
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(setups, 1);
  // Services are called in the order they were added, in all three phases; the exits are not
  // reversed. "setup" stands before the window entries because the hook logs it before it creates
  // the window.
  EXPECT_EQ(h.log, (std::vector<std::string>{"guard init", "store init", "updater init", "setup",
                                             "guard window main", "store window main",
                                             "updater window main", "guard exit", "store exit",
                                             "updater exit"}));
  EXPECT_EQ(h.errors.str(), "");
  EXPECT_EQ(h.app->window("main"), nullptr);
}

TEST(Application, RefusedServiceFailsTheStartBeforeAnyWindow) {
  Harness h;
  h.app->add_service(std::make_unique<LoggingService>("guard", h.log, true));
  h.app->add_service(std::make_unique<LoggingService>("store", h.log));
  bool setup_ran = false;
  h.app->set_setup_hook([&](Application&) -> Result<void> {
    setup_ran = true;
    return success();
  });
  EXPECT_EQ(h.run(), kExitStartFailed);
  EXPECT_EQ(h.errors.str(), "Kelvo Hub startet nicht: guard: refused\n");
  // The refusal stops the start at once: store is not initialised, and guard gets no exit call
  // either.
  EXPECT_EQ(h.log, std::vector<std::string>{"guard init"});
  EXPECT_FALSE(setup_ran);
  // The pointer is set only by the factory, so the platform was already made when guard refused; a
  // count of 0 shows that its loop was not entered.
  EXPECT_EQ(h.platform->loop_.runs, 0);
}

TEST(Application, PlatformThatCannotStartFailsTheStart) {
  // Harness is not used here because its factory cannot fail.
  auto app = Application::create();
  std::ostringstream errors;
  int status = app->run(
      config_with_main(),
      [](const ShellConfig&) -> Result<std::unique_ptr<Platform>> {
        return Error("no display could be opened");
      },
      errors);
  EXPECT_EQ(status, kExitStartFailed);
  EXPECT_EQ(errors.str(), "Kelvo Hub startet nicht: no display could be opened\n");
}

TEST(Application, SetupErrorEndsTheProcessWithoutCleanUp) {
  Harness h;
  h.app->add_service(std::make_unique<LoggingService>("store", h.log));
  h.app->set_setup_hook([](Application& app) -> Result<void> {
    // The switch can only be set in the hook, since run() creates the platform. The cast holds
    // because the Harness factory makes nothing but FakePlatform.
    static_cast<test::FakePlatform&>(app.platform()).fail_windows = true;
    return setup_main_window(app);
  });
  EXPECT_EQ(h.run(), kExitStartFailed);
  EXPECT_EQ(h.errors.str(), "Failed to setup app: the web view could not be created\n");
  // There is no "store exit": after a failed setup the services are not told about the end.
  EXPECT_EQ(h.log, std::vector<std::string>{"store init"});
}

TEST(Application, MissingWindowEntryIsFatalWithItsOwnMessage) {
  Harness h;
  h.app->set_setup_hook(setup_main_window);
  // Copied because config_with_main returns a pointer to const, and the window list has to be
  // emptied.
  auto config = std::make_shared<ShellConfig>(*config_with_main());
  config->windows.clear();
  EXPECT_EQ(h.run(config), kExitStartFailed);
  EXPECT_TRUE(h.errors.str().starts_with("Fenster main in ")) << h.errors.str();
  // This failure brings its own message, so the general setup prefix must not appear as well.
  EXPECT_EQ(h.errors.str().find("Failed to setup app"), std::string::npos);
  EXPECT_TRUE(h.platform->windows.empty());
}

TEST(SetupMainWindow, BuildsMainWithPolicyAndErrorPageAndSwitchesDecorationsOff) {
  Harness h;
  std::vector<PageLoad> loads;
  h.app->set_page_load_handler([&](Application&, const PageLoad& load) { loads.push_back(load); });
  h.app->set_setup_hook([&](Application& app) -> Result<void> {
    auto result = setup_main_window(app);
    auto* platform = static_cast<test::FakePlatform*>(&app.platform());
    // The reference stays valid only while no further window is created, as another entry in specs
    // could move the elements. at(0) throws if create_window recorded nothing.
    WindowSpec& spec = platform->specs.at(0);
    // The application-wide handler sees the window's page loads.
    spec.handlers.on_page_load({"main", "app://localhost/", PageLoadEvent::finished});
    EXPECT_TRUE(spec.handlers.allow_navigation("https://hub.example.de/start"));
    EXPECT_FALSE(spec.handlers.allow_navigation("https://example.org/"));
    EXPECT_TRUE(spec.handlers.allow_navigation("app://localhost/?fehler"));
    spec.handlers.on_load_failure({"main", "https://hub.example.de/", "unreachable"});
    // Nothing closes the window in this test, so without this quit the fake loop would drain and
    // report -1.
    app.platform().loop().quit(0);
    return result;
  });
  EXPECT_EQ(h.run(), 0);
  ASSERT_EQ(h.platform->windows.size(), 1u);
  EXPECT_EQ(h.platform->specs[0].url, "app://localhost/index.html");
  // Only the refused address goes to the desktop; the hub page and the local page stay in the
  // window and leave no entry.
  EXPECT_EQ(h.platform->desktop_.opened, std::vector<std::string>{"https://example.org/"});
  // The decorations call comes from setup, the navigation from the reported load failure, which
  // sends the window to the local error page.
  EXPECT_EQ(h.platform->windows[0]->calls(),
            (std::vector<std::string>{"decorations off", "navigate app://localhost/?fehler"}));
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].url, "app://localhost/");
}

TEST(ApplicationPageLoad, LoadingPageStartsTheSequenceWithTheApplicationAndWindow) {
  Harness h;
  std::promise<std::pair<Application*, Window*>> ran;
  h.app->set_startup_sequence([&](std::shared_ptr<Application> app, std::shared_ptr<Window> w) {
    // A promise takes a value only once, so a second start of the sequence would throw here.
    ran.set_value({app.get(), w.get()});
  });
  h.app->set_page_load_handler(handle_application_page_load);
  h.app->set_setup_hook([&](Application& app) -> Result<void> {
    auto result = setup_main_window(app);
    static_cast<test::FakePlatform&>(app.platform())
        .specs.at(0)
        .handlers.on_page_load({"main", "app://localhost/index.html", PageLoadEvent::finished});
    app.platform().loop().quit(0);
    return result;
  });
  EXPECT_EQ(h.run(), 0);
  auto future = ran.get_future();
  // The wait is bounded because get() would block forever if the sequence never started.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  auto [app, window] = future.get();
  EXPECT_EQ(app, h.app.get());
  EXPECT_EQ(window, h.platform->windows.at(0).get());
}

TEST(LocalSchemes, PagesFromTheTableAndAnIpcEndpointThatAnswersAtOnce) {
  auto config = std::make_shared<const ShellConfig>(*config_with_main());
  SchemeRegistration ipc = unbridged_ipc_scheme();
  EXPECT_EQ(ipc.scheme, "ipc");
  EXPECT_TRUE(ipc.secure && ipc.cors_enabled);
  std::optional<SchemeResponse> answer;
  // The escapes %3A and %7C stand for ":" and "|", so the path names plugin:window|minimize.
  ipc.handler({"main", "ipc://localhost/plugin%3Awindow%7Cminimize", "POST", {}, {}},
              [&](SchemeResponse response) { answer = std::move(response); });
  // Checked right after the call, with no loop running, so the handler must have answered before
  // it returned.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "no bridge");

  // config_with_main sets no pages, so the page checks use the config that the application builds
  // for itself.
  auto built = build_shell_config();
  ASSERT_TRUE(built.ok()) << built.error().text();
  auto real_config = std::make_shared<const ShellConfig>(std::move(built).value());
  SchemeRegistration pages = local_page_scheme(real_config);
  EXPECT_EQ(pages.scheme, "app");
  EXPECT_TRUE(pages.secure && pages.cors_enabled);
  for (const char* url : {"app://localhost/index.html", "app://localhost/?fehler",
                          "app://localhost/laden.js", "app://localhost/missing"}) {
    std::optional<SchemeResponse> page;
    pages.handler({"main", url, "GET", {}, {}},
                  [&](SchemeResponse response) { page = std::move(response); });
    ASSERT_TRUE(page.has_value()) << url;
    // The expected answer comes from servePageRequest itself. The test therefore shows that the
    // scheme passes status, headers and body on unchanged, for the missing page too, and not what
    // they should contain.
    PageResponse expected = servePageRequest(*real_config, url);
    EXPECT_EQ(page->status, expected.status) << url;
    EXPECT_EQ(page->headers, expected.headers) << url;
    EXPECT_EQ(page->body, expected.body) << url;
  }
}

}  // namespace
}  // namespace kelvo
