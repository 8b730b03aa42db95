// The program's own assembly (src/main.cpp, with its main() renamed) over a fake backend: each
// case runs it in a child process and reads what it did from its exit status, its standard
// error and the files it left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "config/shell_config.h"
#include "fake_backend.h"
#include "persist/window_state_file.h"

int kelvo_program_main(int argc, char** argv);

namespace kelvo {
namespace {

// A start as the desktop makes it: the program's name and no arguments.
int start_program() {
  static char name[] = "kelvo-hub";
  static char* argv[] = {name, nullptr};
  return kelvo_program_main(1, argv);
}

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    folder_ = std::filesystem::temp_directory_path() /
              ("kelvo-program-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    test::fake_backend() = {};
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  bool state_file_written() const {
    auto config = build_shell_config();
    return config.ok() &&
           std::filesystem::exists(folder_ / "config" / config->identifier / kWindowStateFileName);
  }

  std::filesystem::path folder_;
};

TEST_F(ProgramTest, LaterStartEndsBeforeAnyWindow) {
  test::fake_backend().later_start = true;
  EXPECT_EXIT(start_program(), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("claim "), Not(HasSubstr("window")), Not(HasSubstr("scheme"))));
  EXPECT_FALSE(state_file_written());
}

TEST_F(ProgramTest, FirstStartBuildsTheWindowOnceAndCleansUpWhenItCloses) {
  EXPECT_EXIT(start_program(), ::testing::ExitedWithCode(0),
              ContainsRegex("^claim [a-z.-]+\nscheme app\nscheme ipc\nwindow main\n"
                            "claim released\n$"));
  EXPECT_TRUE(state_file_written());
}

TEST_F(ProgramTest, NoDisplayFailsTheStart) {
  test::fake_backend().no_display = true;
  EXPECT_EXIT(start_program(), ::testing::ExitedWithCode(1),
              ContainsRegex("^Kelvo Hub startet nicht: no display could be opened\n$"));
}

TEST_F(ProgramTest, WindowThatCannotBeBuiltFailsTheStartWithoutCleanUp) {
  test::fake_backend().fail_windows = true;
  EXPECT_EXIT(start_program(), ::testing::ExitedWithCode(1),
              AllOf(HasSubstr("Failed to setup app: the web view could not be created\n"),
                    Not(HasSubstr("claim released"))));
  EXPECT_FALSE(state_file_written());
}

}  // namespace
}  // namespace kelvo
