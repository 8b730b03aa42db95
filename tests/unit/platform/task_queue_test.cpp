#include "platform/task_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

using ::testing::ElementsAre;

// A backend's wake-up that the test answers: it counts the requests, and the test drains.
struct Wakes {
  int asked = 0;
  bool goes_out = true;
  TaskQueue::Wake hook() {
    return [this] {
      ++asked;
      return goes_out;
    };
  }
};

TEST(TaskQueue, RunsTheReadyHookFirstThenTasksInPostingOrderAcrossThreads) {
  Wakes wakes;
  TaskQueue queue(wakes.hook());
  std::vector<std::string> ran;
  queue.post([&] { ran.push_back("main 1"); });
  std::thread([&] {
    for (int i = 1; i <= 3; ++i)
      queue.post([&ran, i] { ran.push_back("other " + std::to_string(i)); });
  }).join();
  queue.post_first([&] { ran.push_back("ready"); });
  EXPECT_TRUE(ran.empty());  // nothing runs before the loop drains
  // One wake-up for all of them: the first post asked, and no drain has happened since.
  EXPECT_EQ(wakes.asked, 1);

  queue.drain();
  EXPECT_THAT(ran, ElementsAre("ready", "main 1", "other 1", "other 2", "other 3"));
}

TEST(TaskQueue, ATaskPostedDuringADrainWaitsForTheNextAndWakesTheLoopAgain) {
  Wakes wakes;
  TaskQueue queue(wakes.hook());
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("first");
    queue.post([&] { ran.push_back("posted by first"); });
  });
  queue.post([&] { ran.push_back("second"); });
  queue.drain();
  EXPECT_THAT(ran, ElementsAre("first", "second"));
  EXPECT_EQ(wakes.asked, 2);

  queue.drain();
  EXPECT_THAT(ran, ElementsAre("first", "second", "posted by first"));
  queue.drain();  // nothing left: an empty drain is harmless
  EXPECT_EQ(ran.size(), 3u);
}

TEST(TaskQueue, AWakeThatDidNotGoOutIsAskedForAgainByTheNextTask) {
  Wakes wakes;
  wakes.goes_out = false;
  TaskQueue queue(wakes.hook());
  queue.post([] {});
  queue.post([] {});
  EXPECT_EQ(wakes.asked, 2);
  wakes.goes_out = true;
  queue.post([] {});
  queue.post([] {});
  EXPECT_EQ(wakes.asked, 3);
}

TEST(TaskQueue, AClosedQueueDropsWhatWaitsAndEverythingLater) {
  Wakes wakes;
  TaskQueue queue(wakes.hook());
  bool ran = false;
  // A dropped task's captures may post on their way out; the queue must not be locked then.
  struct PostsWhenDropped {
    explicit PostsWhenDropped(TaskQueue& target) : queue(target) {}
    ~PostsWhenDropped() {
      queue.post([] {});
    }
    TaskQueue& queue;
  };
  auto dropped = std::make_shared<PostsWhenDropped>(queue);
  queue.post([&ran, dropped] { ran = true; });
  dropped.reset();
  queue.close();
  queue.post([&] { ran = true; });
  queue.post_first([&] { ran = true; });
  queue.drain();
  EXPECT_FALSE(ran);
  EXPECT_EQ(wakes.asked, 1);
}

}  // namespace
}  // namespace kelvo
