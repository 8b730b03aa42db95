#include "platform/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

// The one way onto the main thread: at once when already there, else in the loop's order.
TEST(RunOnMain, AtOnceOnTheMainThreadElsePostedInOrder) {
  test::FakeLoop loop;
  std::vector<std::string> ran;
  loop.post([&] { ran.push_back("posted first"); });
  loop.run_on_main([&] { ran.push_back("main thread, at once"); });
  std::thread([&] { loop.run_on_main([&] { ran.push_back("from another thread"); }); }).join();
  EXPECT_THAT(ran, ElementsAre("main thread, at once"));

  loop.run([] {});
  EXPECT_THAT(ran, ElementsAre("main thread, at once", "posted first", "from another thread"));
}

}  // namespace
}  // namespace kelvo
