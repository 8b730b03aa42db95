#include "platform/open_window_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace kelvo {
namespace {

using test::FakeWindow;
using ::testing::ElementsAre;

void name_it(std::vector<std::string>& ran, std::string name, FakeWindow& window) {
  ran.push_back(name + " on " + window.label());
}

TEST(OpenWindowCall, RunsAtOnceOnTheMainThreadElsePostedAndAlwaysPostedWhenAskedTo) {
  test::FakeLoop loop;
  auto window = std::make_shared<FakeWindow>("main");
  std::vector<std::string> ran;
  run_on_open_window<FakeWindow>(loop, window, [&](FakeWindow& w) { name_it(ran, "now", w); });
  post_to_open_window<FakeWindow>(loop, window, [&](FakeWindow& w) { name_it(ran, "later", w); });
  std::thread([&] {
    run_on_open_window<FakeWindow>(loop, window,
                                   [&](FakeWindow& w) { name_it(ran, "from a thread", w); });
  }).join();
  EXPECT_THAT(ran, ElementsAre("now on main"));

  loop.run([] {});
  EXPECT_THAT(ran, ElementsAre("now on main", "later on main", "from a thread on main"));
}

TEST(OpenWindowCall, AClosedOrGoneWindowIgnoresTheOperation) {
  test::FakeLoop loop;
  auto closed = std::make_shared<FakeWindow>("closed");
  closed->closed = true;
  auto gone = std::make_shared<FakeWindow>("gone");
  std::vector<std::string> ran;
  run_on_open_window<FakeWindow>(loop, closed, [&](FakeWindow& w) { name_it(ran, "now", w); });
  post_to_open_window<FakeWindow>(loop, gone, [&](FakeWindow& w) { name_it(ran, "later", w); });
  // The posted operation keeps no window alive.
  std::weak_ptr<FakeWindow> watch = gone;
  gone.reset();
  EXPECT_TRUE(watch.expired());
  loop.run([] {});
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace kelvo
