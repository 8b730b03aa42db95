/*
 * Tests the single-instance claim by playing the first instance in the test process and starting a
 * helper program as the second. FirstInstance makes the claim and collects what later starts hand
 * over; the helper either claims the same identifier or sends a raw message to the window. Results
 * come back on two paths: the helper's exit code, and the received list, which is read once the
 * helper has ended. Both sides find each other only through names derived from the identifier, so
 * each test builds one and passes it to both.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/win32/wide_text.h"
#include "instance/instance_channel.h"
#include "platform/hand_over_message.h"
#include "platform/win32/win32_single_instance.h"
#include "test_process.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// Each test claims its own identifier, so tests of one run never meet.
std::string test_app_id(const char* test) {
  // The process id keeps test runs going on at the same time apart, as in
  // "de.kelvo.test.window.4711".
  return "de.kelvo.test." + std::string(test) + "." + std::to_string(GetCurrentProcessId());
}

// Looks for class and title together and returns null when no top-level window has both, which the
// tests use as proof that the window is gone.
HWND find_hand_over_window(const std::string& app_id) {
  const auto names = single_instance_names(app_id);
  return FindWindowW(to_wide(names.window_class).c_str(), to_wide(names.window_title).c_str());
}

struct FirstInstance {
  // The callback captures this, so the object has to stay at its address while the claim can still
  // deliver.
  explicit FirstInstance(const std::string& app_id)
      : result(claim_instance_win32(app_id, instance_channel(), [this](SecondStart start) {
          received.push_back(std::move(start));
        })) {}
  InstanceClaimResult result;
  std::vector<SecondStart> received;
};

TEST(SingleInstance, FirstStartOwnsAHiddenHandOverWindow) {
  const auto app_id = test_app_id("window");
  FirstInstance first(app_id);
  ASSERT_FALSE(first.result.handed_over);
  ASSERT_NE(first.result.claim, nullptr);

  HWND window = find_hand_over_window(app_id);
  ASSERT_NE(window, nullptr);
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The styles are tested bit by bit, so further extended bits set by the system do not fail the
  // test.
  for (DWORD bit : {DWORD{WS_EX_NOACTIVATE}, DWORD{WS_EX_LAYERED}, DWORD{WS_EX_TRANSPARENT},
                    DWORD{WS_EX_TOOLWINDOW}})
    EXPECT_EQ(extended & bit, bit) << std::hex << bit;
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
            WS_POPUP | WS_VISIBLE);
  EXPECT_NE(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
  EXPECT_EQ(GetParent(window), nullptr);
  // The window carries WS_VISIBLE, so its empty rectangle at the origin is what leaves nothing to
  // see.
  RECT area{};
  ASSERT_TRUE(GetWindowRect(window, &area));
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, 0);
  EXPECT_EQ(area.bottom, 0);

  // Clean-up frees the name and the window: the next start is a first instance again.
  first.result.claim->release();
  EXPECT_EQ(find_hand_over_window(app_id), nullptr);
  auto again = test::run_process(test::helper_program(), {"claim", app_id});
  ASSERT_TRUE(again);
  // The helper ends with 10 when its own claim came first, and with 0 when it did not.
  EXPECT_EQ(again->exit_code, 10u);
}

TEST(SingleInstance, ReleasedFromAnotherThreadTheNextStartIsFirstAgain) {
  // The installer hand-off lets go of the claim on the start-up sequence's thread.
  const auto app_id = test_app_id("other-thread");
  FirstInstance first(app_id);
  ASSERT_NE(first.result.claim, nullptr);
  // The join makes sure the release is complete before the helper tries its claim.
  std::thread([&] { first.result.claim->release(); }).join();

  auto again = test::run_process(test::helper_program(), {"claim", app_id});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->exit_code, 10u);
  // The window goes with the next turn of this thread's message loop.
  EXPECT_EQ(find_hand_over_window(app_id), nullptr);
}

TEST(SingleInstance, SecondProcessHandsOverArgumentsAndWorkingDirectoryAndEndsWithZero) {
  const auto app_id = test_app_id("second");
  FirstInstance first(app_id);
  ASSERT_NE(first.result.claim, nullptr);
  test::TempFolder folder;
  const auto working = folder.path() / L"Ordner mit Lücke";
  std::filesystem::create_directory(working);

  // Each value is easily damaged on a command line: a space with an umlaut, a trailing backslash,
  // an embedded quote, and an empty argument that vanishes unless quoted.
  const std::vector<std::string> extra = {"mit Lücke", "/flag", "C:\\Pfad\\", "a\"b", ""};
  std::vector<std::string> arguments = {"claim", app_id};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  auto run = test::run_process(test::helper_program(), arguments, working);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);

  ASSERT_EQ(first.received.size(), 1u);
  const SecondStart& start = first.received.front();
  EXPECT_EQ(start.working_directory, to_utf8(working.wstring()));
  // Element 0 is the program itself, so 7 arguments passed arrive as 8.
  ASSERT_EQ(start.arguments.size(), arguments.size() + 1);
  EXPECT_NE(start.arguments[0].find("kelvo_win32_helper.exe"), std::string::npos)
      << start.arguments[0];
  EXPECT_EQ(std::vector<std::string>(start.arguments.begin() + 1, start.arguments.end()),
            arguments);
}

TEST(SingleInstance, OtherMessageFormsAreAcknowledged) {
  const auto app_id = test_app_id("forms");
  FirstInstance first(app_id);
  ASSERT_NE(first.result.claim, nullptr);

  struct Case {
    const char* dw_data;
    const char* payload;
    bool delivered;
    std::string working_directory;
    std::vector<std::string> arguments;
  };
  // The text before the first bar is the working directory, and each further field is one
  // argument, spaces included. The third case repeats a payload like the first with another
  // number, so the number alone decides on delivery.
  const Case cases[] = {
      {"1542", "C:\\Ordner|--eins|zwei drei", true, "C:\\Ordner", {"--eins", "zwei drei"}},
      {"1542", "C:\\nur", true, "C:\\nur", {}},
      {"7", "C:\\Ordner|--eins", false, "", {}},
      {"0", "", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dw_data) + " " + c.payload);
    first.received.clear();
    auto run = test::run_process(test::helper_program(), {"send", app_id, c.dw_data, c.payload});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 1u);  // the window procedure's answer
    // Has to be an assertion that stops the test, as the lines below read element 0.
    ASSERT_EQ(first.received.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) continue;
    EXPECT_EQ(first.received[0].working_directory, c.working_directory);
    EXPECT_EQ(first.received[0].arguments, c.arguments);
  }
}

TEST(SingleInstance, WithoutTheFirstWindowTheSecondGivesUpAfterAboutASecond) {
  const auto app_id = test_app_id("gone");
  // A first instance that is still ending: its mutex exists, its window is gone.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, to_wide(single_instance_names(app_id).lock).c_str());
  ASSERT_NE(mutex, nullptr);

  auto run = test::run_process(test::helper_program(), {"claim", app_id});
  // The handle stays open during the run because the mutex name lasts only as long as a handle to
  // it. Closing comes before the assertions, so a failing one cannot leave it open.
  CloseHandle(mutex);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  // 40 looks 25 ms apart, plus the start of a process under Wine.
  EXPECT_GE(run->elapsed, 950ms);
  // 40 looks have 39 gaps, or 975 ms, just above the lower bound; this wide upper bound only
  // catches a second start that keeps waiting.
  EXPECT_LT(run->elapsed, 8000ms);
}

}  // namespace
}  // namespace kelvo
