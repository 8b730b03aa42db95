#include "platform/window_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

TEST(WindowEvents, ListenersHearEventsInTheOrderTheyWereAddedAndOnesAddedMeanwhileFromTheNext) {
  test::FakeLoop loop;
  WindowEvents events(loop);
  std::vector<std::string> heard;
  events.add_listener([&](const WindowEvent& event) {
    heard.push_back("first " + std::to_string(static_cast<int>(event.kind)));
    if (heard.size() == 1)
      events.add_listener([&](const WindowEvent&) { heard.push_back("added"); });
  });
  events.add_listener([&](const WindowEvent&) { heard.push_back("second"); });

  events.emit({WindowEventKind::close_requested, {}, {}});
  EXPECT_THAT(heard, ElementsAre("first 2", "second"));
  events.emit({WindowEventKind::destroyed, {}, {}});
  EXPECT_THAT(heard, ElementsAre("first 2", "second", "first 3", "second", "added"));

  events.drop_listeners();
  events.emit({WindowEventKind::destroyed, {}, {}});
  EXPECT_EQ(heard.size(), 5u);
}

// What a new geometry makes, after a window that started at 800 x 600 at (10, 20).
TEST(WindowEvents, GeometryMakesResizedAndMovedOnlyForWhatChanged) {
  struct Case {
    const char* what;
    PhysicalSize size;
    PhysicalPosition position;
    bool resized;
    bool moved;
  };
  const Case cases[] = {
      {"the same again", {800, 600}, {10, 20}, false, false},
      {"only wider", {801, 600}, {10, 20}, true, false},
      {"only taller", {800, 601}, {10, 20}, true, false},
      {"only moved right", {800, 600}, {11, 20}, false, true},
      {"only moved up", {800, 600}, {10, -5}, false, true},
      {"both", {1024, 768}, {0, 0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeLoop loop;
    WindowEvents events(loop);
    events.start_geometry({800, 600}, {10, 20});
    const auto made = events.geometry_changed(c.size, c.position);
    ASSERT_EQ(made.resized.has_value(), c.resized);
    ASSERT_EQ(made.moved.has_value(), c.moved);
    for (const auto& event : {made.resized, made.moved}) {
      if (!event) continue;
      EXPECT_EQ(event->size, c.size);
      EXPECT_EQ(event->position, c.position);
    }
    if (made.resized) {
      EXPECT_EQ(made.resized->kind, WindowEventKind::resized);
    }
    if (made.moved) {
      EXPECT_EQ(made.moved->kind, WindowEventKind::moved);
    }
    // Reported again, the same geometry makes nothing.
    const auto again = events.geometry_changed(c.size, c.position);
    EXPECT_FALSE(again.resized);
    EXPECT_FALSE(again.moved);
  }
}

TEST(WindowEvents, GeometryComparesWithTheLastReportNotTheStart) {
  test::FakeLoop loop;
  WindowEvents events(loop);
  events.start_geometry({800, 600}, {10, 20});
  EXPECT_TRUE(events.geometry_changed({900, 600}, {10, 20}).resized);
  // Back to the starting size is a change from the last report.
  EXPECT_TRUE(events.geometry_changed({800, 600}, {10, 20}).resized);
}

#ifndef NDEBUG
TEST(WindowEventsDeathTest, DebugBuildsStopListenersAddedOffTheMainThread) {
  test::FakeLoop loop;
  WindowEvents events(loop);
  EXPECT_DEATH(std::thread([&] { events.add_listener([](const WindowEvent&) {}); }).join(),
               "called off the main thread");
  EXPECT_DEATH(std::thread([&] {
                 events.emit({WindowEventKind::destroyed, {}, {}});
               }).join(),
               "called off the main thread");
}
#endif

}  // namespace
}  // namespace kelvo
