#include "instance/single_instance_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "../app/fake_platform.h"
#include "app/application.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

class CountingClaim : public InstanceClaim {
 public:
  explicit CountingClaim(int& releases) : releases_(releases) {}
  void release() override { ++releases_; }

 private:
  int& releases_;
};

struct Fixture {
  std::shared_ptr<Application> app = Application::create();
  test::FakePlatform* platform = nullptr;
  std::ostringstream errors;

  int run(bool create_main_window = true) {
    if (create_main_window) {
      app->set_setup_hook([](Application& a) -> Result<void> {
        WindowSpec spec;
        spec.label = "main";
        auto window = a.create_window(std::move(spec));
        return window.ok() ? success() : Result<void>(window.error());
      });
    }
    auto config = std::make_shared<ShellConfig>();
    config->identifier = "de.kelvo.hub";
    return app->run(
        config,
        [this](const ShellConfig&) -> Result<std::unique_ptr<Platform>> {
          auto fake = std::make_unique<test::FakePlatform>();
          platform = fake.get();
          return std::unique_ptr<Platform>(std::move(fake));
        },
        errors);
  }
};

TEST(SingleInstanceGuard, LaterStartEndsBeforeAnyWindow) {
  Fixture f;
  std::vector<std::string> order;
  f.app->add_service(std::make_unique<SingleInstanceGuard>(
      [&](const std::string& id, SecondStartReceiver) {
        order.push_back("claim " + id);
        return InstanceClaimResult{true, nullptr};
      },
      bring_main_window_forward, [&] { order.push_back("end process"); }));
  f.run();
  EXPECT_THAT(order, ElementsAre("claim de.kelvo.hub", "end process"));
}

TEST(SingleInstanceGuard, FirstInstanceAnswersLaterStartsAndLetsGoAtExit) {
  Fixture f;
  SecondStartReceiver receiver;
  int releases = 0;
  std::vector<std::string> seen_arguments;
  std::string seen_cwd;
  f.app->add_service(std::make_unique<SingleInstanceGuard>(
      [&](const std::string&, SecondStartReceiver r) {
        receiver = std::move(r);
        return InstanceClaimResult{false, std::make_unique<CountingClaim>(releases)};
      },
      [&](Application& app, const std::vector<std::string>& arguments, const std::string& cwd) {
        seen_arguments = arguments;
        seen_cwd = cwd;
        bring_main_window_forward(app, arguments, cwd);
      },
      [] { FAIL() << "a first instance must not end"; }));
  f.app->set_setup_hook([&](Application& a) -> Result<void> {
    WindowSpec spec;
    spec.label = "main";
    auto window = a.create_window(std::move(spec));
    if (!window.ok()) return window.error();
    // A later start arrives while the program runs: bytes that are not all UTF-8.
    receiver({{"/usr/bin/kelvo-hub", "--x", "\xFF"}, "/tmp/\xC3"});
    return success();
  });
  auto config = std::make_shared<ShellConfig>();
  config->identifier = "de.kelvo.hub";
  test::FakePlatform* platform = nullptr;
  f.app->run(
      config,
      [&](const ShellConfig&) -> Result<std::unique_ptr<Platform>> {
        auto fake = std::make_unique<test::FakePlatform>();
        platform = fake.get();
        return std::unique_ptr<Platform>(std::move(fake));
      },
      f.errors);
  ASSERT_NE(nullptr, platform);
  ASSERT_EQ(1u, platform->windows.size());
  EXPECT_THAT(platform->windows[0]->calls(), ElementsAre("unminimize", "focus"));
  EXPECT_THAT(seen_arguments, ElementsAre("/usr/bin/kelvo-hub", "--x", "\xEF\xBF\xBD"));
  EXPECT_EQ("/tmp/\xEF\xBF\xBD", seen_cwd);
  EXPECT_EQ(1, releases) << "the claim is let go once the loop has ended";
}

TEST(SingleInstanceGuard, NoClaimPossibleStartsAlone) {
  Fixture f;
  bool ended = false;
  f.app->add_service(std::make_unique<SingleInstanceGuard>(
      [](const std::string&, SecondStartReceiver) { return InstanceClaimResult{}; },
      bring_main_window_forward, [&] { ended = true; }));
  f.run();
  EXPECT_FALSE(ended);
  ASSERT_NE(nullptr, f.platform);
  EXPECT_EQ(1u, f.platform->windows.size());
  f.app->before_exit();
}

TEST(SingleInstanceGuard, CallbackWithoutMainWindowDoesNothing) {
  Fixture f;
  f.run(false);
  bring_main_window_forward(*f.app, {"p"}, "/");
  EXPECT_TRUE(f.platform->windows.empty());
}

}  // namespace
}  // namespace kelvo
