#include "platform/window_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fake_window.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

SchemeRegistration scheme(std::string name) {
  SchemeRegistration registration;
  registration.scheme = std::move(name);
  return registration;
}

TEST(WindowRegistry, SchemesAreTakenUntilTheEngineStartsThenRefused) {
  WindowRegistry registry;
  ASSERT_TRUE(registry.add_scheme(scheme("app")));
  ASSERT_TRUE(registry.add_scheme(scheme("ipc")));
  EXPECT_FALSE(registry.schemes_fixed());

  registry.fix_schemes();
  auto late = registry.add_scheme(scheme("late"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "scheme late registered after the first window");
  EXPECT_THAT(registry.scheme_names(), ElementsAre("app", "ipc"));
  EXPECT_EQ(registry.schemes().size(), 2u);
}

TEST(WindowRegistry, FindsAWindowByLabelFromAnyThreadUntilItIsDestroyed) {
  WindowRegistry registry;
  auto main = std::make_shared<test::FakeWindow>("main");
  auto other = std::make_shared<test::FakeWindow>("other");
  registry.add(main);
  registry.add(other);
  EXPECT_EQ(registry.find("main"), main);
  EXPECT_EQ(registry.find("nobody"), nullptr);
  std::shared_ptr<Window> from_thread;
  std::thread([&] { from_thread = registry.find("other"); }).join();
  EXPECT_EQ(from_thread, other);

  // Events other than the end keep the window; its end removes it and only it.
  main->resize_to({800, 600});
  main->emit({WindowEventKind::close_requested, {}, {}});
  EXPECT_EQ(registry.find("main"), main);
  main->emit({WindowEventKind::destroyed, {}, {}});
  EXPECT_EQ(registry.find("main"), nullptr);
  EXPECT_EQ(registry.find("other"), other);
}

}  // namespace
}  // namespace kelvo
