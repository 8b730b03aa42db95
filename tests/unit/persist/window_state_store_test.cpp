/*
 * Drives a window state store with a fake window and checks what it records, what it writes to
 * disk and which calls it makes on the window. In these tests a store is created, loaded from the
 * file, then told of the window, which restores a stored record or takes a first one. After that,
 * window events and close requests update the record, and a save writes it out. The fixture gives
 * each test its own folder and can make the window unavailable before the exit save, so that the
 * file must come from the record alone.
 */
#include "persist/window_state_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_window.h"
#include "persist/window_state_file.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kelvo-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left. The folder is not made again here; writing the
    // state file creates it.
    std::filesystem::remove_all(folder_);
    window_ = std::make_shared<test::FakeWindow>("main");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::shared_ptr<WindowStateStore> make_store(PersistFlags flags = kProgramPersistFlags) {
    auto store = WindowStateStore::create(
        [this]() -> Result<std::filesystem::path> { return folder_; }, flags,
        [this](const std::string& label) -> std::shared_ptr<Window> {
          // A null result tells the store that the window is gone, either by window_open_ or
          // because the label is another one.
          return window_open_ && label == window_->label() ? window_ : nullptr;
        });
    store->load();
    return store;
  }
  void write_file(const WindowStateTable& table) {
    ASSERT_TRUE(write_window_state_file(folder_ / ".window-state.json", table).ok());
  }
  WindowStateTable file() { return read_window_state_file(folder_ / ".window-state.json"); }

  std::filesystem::path folder_;
  std::shared_ptr<test::FakeWindow> window_;
  bool window_open_ = true;
};

TEST_F(StoreTest, FirstStartRecordsTheWindowShowsItAndWritesAtExit) {
  auto store = make_store();
  store->window_created(window_);
  EXPECT_THAT(window_->calls(), ElementsAre("show", "focus"));
  // The values are width, height, x, y, previous x and y, then maximised, visible, decorated and
  // fullscreen. The previous place is still 0,0 because the window has not moved yet.
  EXPECT_EQ((WindowStateEntry{1500, 950, 210, 65, 0, 0, false, true, true, false}),
            store->record("main"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / ".window-state.json"));
  // With the window out of reach, the exit save has to write what was recorded earlier.
  window_open_ = false;
  store->save_at_exit();
  EXPECT_EQ(store->record("main"), file()["main"]);
}

// Without a record there is no earlier geometry to keep: the first record takes the window's
// size and place even while it is maximised or minimised.
TEST_F(StoreTest, FirstRecordTakesTheGeometryOfAMaximisedOrMinimisedWindow) {
  for (const bool maximised : {true, false}) {
    window_ = std::make_shared<test::FakeWindow>("main");
    window_->maximized = maximised;
    window_->minimized = !maximised;
    auto store = make_store();
    store->window_created(window_);
    EXPECT_EQ((WindowStateEntry{1500, 950, 210, 65, 0, 0, maximised, true, true, false}),
              store->record("main"))
        << (maximised ? "maximised" : "minimised");
  }
}

TEST_F(StoreTest, RestoresPositionSizeAndStatesButNeverDecorations) {
  // Decorated is false in this record, yet no call for it is expected, and the value stays in the
  // record unchanged.
  write_file({{"main", {1280, 800, 160, 90, 150, 80, false, true, false, true}}});
  auto store = make_store();
  store->window_created(window_);
  EXPECT_THAT(window_->calls(),
              ElementsAre("move 160,90", "size 1280x800", "fullscreen on", "show", "focus"));
  // The restore's own events do not touch the record.
  EXPECT_EQ((WindowStateEntry{1280, 800, 160, 90, 150, 80, false, true, false, true}),
            store->record("main"));
}

TEST_F(StoreTest, MaximisedRecordPlacesAtPreviousPlaceSizesThenMaximises) {
  // The place 0,0 belongs to the maximised window. The previous place 300,200 is used for the
  // move, so that the window has a normal place and size to return to when it is no longer
  // maximised.
  write_file({{"main", {1280, 800, 0, 0, 300, 200, true, true, true, false}}});
  auto store = make_store();
  store->window_created(window_);
  EXPECT_THAT(window_->calls(), ElementsAre("move 300,200", "size 1280x800", "maximize",
                                            "fullscreen off", "show", "focus"));
}

TEST_F(StoreTest, PositionOnNoMonitorRestoresSizeAndStatesOnly) {
  // Neither the place nor the previous place lies on a monitor, so the move is left out and the
  // window system's own choice stands.
  write_file({{"main", {1280, 800, 5000, 5000, 4000, 4000, true, true, true, false}}});
  auto store = make_store();
  store->window_created(window_);
  EXPECT_THAT(window_->calls(),
              ElementsAre("size 1280x800", "maximize", "fullscreen off", "show", "focus"));
}

// A window system that answers later: the window first reports where it was made (the centred
// default), then what the restore asked for; none of it is the user's doing.
TEST_F(StoreTest, LateEventsOfTheRestoreLeaveTheRecordAcrossRestarts) {
  const WindowStateEntry maximised{1100, 700, 0, 0, 140, 120, true, true, true, false};
  const WindowStateEntry placed{1280, 800, 160, 90, 150, 80, false, true, true, false};
  for (const WindowStateEntry& stored : {maximised, placed}) {
    write_file({{"main", stored}});
    // Each start reads the file the last one wrote, so even a small change per start would show by
    // the third.
    for (int start = 1; start <= 3; ++start) {
      window_ = std::make_shared<test::FakeWindow>("main");
      window_->deliver_late = true;
      // Queued before the store sees the window, so on delivery these events come ahead of those
      // the restore causes.
      window_->later([this] {
        window_->move_to({210, 65});
        window_->resize_to({1500, 950});
      });
      window_open_ = true;
      auto store = make_store();
      store->window_created(window_);
      window_->deliver();
      EXPECT_EQ(stored, store->record("main")) << "start " << start;
      window_->emit({WindowEventKind::close_requested, {}, {}});
      window_open_ = false;
      store->save_at_exit();
      EXPECT_EQ(stored, file()["main"]) << "start " << start;
    }
  }
}

TEST_F(StoreTest, AfterTheRestoreHasArrivedTheUsersMovesCount) {
  write_file({{"main", {1280, 800, 160, 90, 150, 80, false, true, true, false}}});
  // A clock held by the test lets it pass the settle limit without waiting.
  auto now = std::chrono::steady_clock::time_point{};
  auto store = WindowStateStore::create(
      [this]() -> Result<std::filesystem::path> { return folder_; }, kProgramPersistFlags,
      [this](const std::string&) -> std::shared_ptr<Window> { return window_; },
      [&now] { return now; });
  store->load();
  window_->deliver_late = true;
  store->window_created(window_);
  window_->deliver();
  window_->move_to({300, 200});
  window_->resize_to({900, 600});
  // The move puts 300,200 in the place and shifts the restored 160,90 into the previous place,
  // where 150,80 was.
  EXPECT_EQ((WindowStateEntry{900, 600, 300, 200, 160, 90, false, true, true, false}),
            store->record("main"));

  // A restore whose events never come (a window manager that ignores the request) holds the
  // record only for a while.
  ASSERT_TRUE(store->restore("main", kProgramPersistFlags).ok());
  // The events of this second restore are never delivered, so the store is still waiting for them
  // and ignores the move; x stays 300.
  window_->move_to({10, 20});
  EXPECT_EQ(300, store->record("main")->x);
  // One millisecond past the limit the store stops waiting, and the next move is recorded.
  now += WindowStateStore::kRestoreSettleLimit + std::chrono::milliseconds(1);
  window_->move_to({30, 40});
  EXPECT_EQ((PhysicalPosition{30, 40}),
            (PhysicalPosition{store->record("main")->x, store->record("main")->y}));
}

TEST(MonitorTest, AnyCornerOnAnyMonitorCounts) {
  const std::vector<MonitorInfo> monitors{{"left", {0, 0}, {1920, 1080}, {}, {}, 1.0},
                                          {"right", {1920, -200}, {2560, 1440}, {}, {}, 2.0}};
  // Monitors include their left and top edge but not the right and bottom one: the right-hand
  // monitor spans x from 1920 to 4479, so 4480 is outside. The last case covers both monitors
  // completely and is still false, because only corners count: its far corner is -2147483648 +
  // 4294967295 = 2147483647 on both axes.
  struct Case {
    std::int32_t x, y;
    std::uint32_t w, h;
    bool on;
  } cases[] = {
      {0, 0, 10, 10, true},
      {1910, 1070, 100, 100, true},  // top-left only
      {-50, -50, 60, 60, true},      // bottom-right corner only
      {-50, -50, 50, 50, true},      // the far corner is x + width: here (0, 0)
      {-51, -51, 50, 50, false},
      {1920, -200, 1, 1, true},
      {4480, 0, 10, 10, false},  // right of everything
      {-3000, 500, 2000, 10, false},
      {100, 2000, 10, 10, false},
      {2147483647, 2147483647, 4294967295u, 4294967295u, false},  // no wrap-around
      {-2147483647 - 1, -2147483647 - 1, 4294967295u, 4294967295u, false},
  };
  for (const auto& c : cases) {
    WindowStateEntry e;
    e.x = c.x;
    e.y = c.y;
    e.width = c.w;
    e.height = c.h;
    EXPECT_EQ(c.on, position_on_a_monitor(e, monitors)) << c.x << "," << c.y << " " << c.w;
  }
  // Without monitors no place can count as visible.
  EXPECT_FALSE(position_on_a_monitor({}, {}));
}

TEST_F(StoreTest, EmptyRecordInTheFileCountsAsAbsent) {
  // An entry with only default values has no usable size, so the store treats this as a first
  // start and records the window's own geometry.
  write_file({{"main", WindowStateEntry{}}});
  auto store = make_store();
  store->window_created(window_);
  EXPECT_THAT(window_->calls(), ElementsAre("show", "focus"));
  EXPECT_EQ(1500u, store->record("main")->width);
}

TEST_F(StoreTest, EventsFollowSizeAndPlaceButNotWhileMaximisedOrMinimised) {
  auto store = make_store();
  store->window_created(window_);
  window_->resize_to({1000, 700});
  window_->move_to({50, 60});
  // The single move shifts the starting place 210,65 into the previous place.
  EXPECT_EQ((WindowStateEntry{1000, 700, 50, 60, 210, 65, false, true, true, false}),
            store->record("main"));

  window_->maximize();  // moves to 0,0 and fills the screen
  auto maximised = *store->record("main");
  EXPECT_EQ(1000u, maximised.width) << "a maximised size is not remembered";
  // Unlike the size, the place does follow into the maximised state, which pushes 50,60 into the
  // previous place, where a restore looks for it.
  EXPECT_EQ((PhysicalPosition{0, 0}), (PhysicalPosition{maximised.x, maximised.y}));
  EXPECT_EQ((PhysicalPosition{50, 60}), (PhysicalPosition{maximised.prev_x, maximised.prev_y}));

  window_->maximized = false;
  window_->minimized = true;
  // While the window is minimised neither event counts; otherwise the next start would bring up a
  // tiny window far off the screen.
  window_->resize_to({160, 30});
  window_->move_to({-32000, -32000});
  auto minimised = *store->record("main");
  EXPECT_EQ(1000u, minimised.width);
  EXPECT_EQ(0, minimised.x);
}

TEST_F(StoreTest, CloseRequestTakesTheLiveWindowButNeverAZeroSize) {
  auto store = make_store();
  store->window_created(window_);
  window_->size = {0, 600};  // no event: as some shells report a window being torn down
  window_->position = {33, 44};
  window_->fullscreen = true;
  window_->visible = false;
  window_->decorated = true;
  window_->emit({WindowEventKind::close_requested, {}, {}});
  // A zero width rejects the whole size, so 1500x950 stays, but the place and the states come from
  // the live window. The previous place stays 0,0, because taking the live place does not shift
  // the old one.
  EXPECT_EQ((WindowStateEntry{1500, 950, 33, 44, 0, 0, false, false, true, true}),
            store->record("main"));

  window_->minimized = true;
  window_->size = {800, 600};
  window_->position = {-32000, -32000};
  window_->emit({WindowEventKind::close_requested, {}, {}});
  EXPECT_EQ(1500u, store->record("main")->width) << "minimised: size and place are kept";
  EXPECT_EQ(33, store->record("main")->x);
}

TEST_F(StoreTest, MaximisedAtCloseKeepsTheSizeFromBefore) {
  auto store = make_store();
  store->window_created(window_);
  window_->move_to({100, 100});
  window_->resize_to({1200, 700});
  window_->maximize();
  window_->emit({WindowEventKind::close_requested, {}, {}});
  window_open_ = false;
  store->save_at_exit();
  // The move records 100,100 and maximising shifts it into the previous place. The close request
  // then finds the window maximised and leaves 1200x700 alone.
  EXPECT_EQ((WindowStateEntry{1200, 700, 0, 0, 100, 100, true, true, true, false}), file()["main"]);
}

TEST_F(StoreTest, PageCommands) {
  auto store = make_store();
  EXPECT_EQ(".window-state.json", store->filename());
  auto missing = store->restore("nebenan", kProgramPersistFlags);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ("Couldn't find window with label: nebenan", missing.error().text());

  store->window_created(window_);
  // No event is sent, so the new size can reach the file only if the save asks the live window.
  window_->size = {900, 500};
  // Only the size is taken from the live window when only SIZE is asked for.
  ASSERT_TRUE(store->save(PersistFlags{PersistFlags::SIZE}).ok());
  EXPECT_EQ((WindowStateEntry{900, 500, 210, 65, 0, 0, false, true, true, false}), file()["main"]);

  // Drops the calls made at creation, so that the list below holds only those of the restore.
  // Asking for the size alone brings no move, show or focus.
  window_->clear_calls();
  ASSERT_TRUE(store->restore("main", PersistFlags{PersistFlags::SIZE}).ok());
  EXPECT_THAT(window_->calls(), ElementsAre("size 900x500"));
}

TEST_F(StoreTest, SaveReportsAnUnknownFolderAndExitIgnoresIt) {
  auto store =
      WindowStateStore::create([]() -> Result<std::filesystem::path> { return Error("no folder"); },
                               kProgramPersistFlags, nullptr);
  store->load();
  store->window_created(window_);
  auto saved = store->save(kProgramPersistFlags);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ("no folder", saved.error().text());
  store->save_at_exit();
}

TEST(PersistFlagsTest, ProgramAspectsAndBits) {
  // Six aspects give the bits 1 to 32, together 63; leaving out DECORATIONS, which is 16, makes
  // 47. The next bit, 64, belongs to no aspect and is refused.
  EXPECT_EQ(47u, kProgramPersistFlags.bits);
  EXPECT_FALSE(kProgramPersistFlags.has(PersistFlags::DECORATIONS));
  EXPECT_TRUE(PersistFlags::from_bits(63).ok());
  auto bad = PersistFlags::from_bits(64);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ("Invalid state flags bits: 64", bad.error().text());
}

}  // namespace
}  // namespace kelvo
