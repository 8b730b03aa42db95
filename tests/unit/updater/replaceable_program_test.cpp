// Whether the program could replace its own file, asked before an update is downloaded.

#include "updater/replaceable_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

TEST(ReplaceableProgram, AWritableFolderPassesAndKeepsNothingOfTheTrial) {
  ScratchFolder scratch;
  const auto program = scratch.path() / "kelvo-hub";
  std::ofstream(program) << "program";
  EXPECT_TRUE(check_program_replaceable(program).ok());
  // Only the program itself is left: the file made to try the folder is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 1);
}

TEST(ReplaceableProgram, AFolderThatTakesNoNewFileFailsWithTheReason) {
  // /proc takes no new file, not even from root.
  const auto result = check_program_replaceable("/proc/self/status");
  ASSERT_FALSE(result.ok());
  // Only the beginning is compared, because the system's reason is not fixed here.
  EXPECT_TRUE(result.error().text().starts_with(
      "the program cannot replace its own file /proc/self/status: "))
      << result.error().text();

  // A missing folder fails in the same way, with the system's reason at the end.
  const auto missing = check_program_replaceable("/nonexistent/kelvo-hub");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "the program cannot replace its own file /nonexistent/kelvo-hub: No such file or "
            "directory");
}

TEST(ReplaceableProgram, AFolderWithoutWritePermissionFails) {
  // Permission bits do not hold root back, so the check would pass and the test would fail.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into any folder; the end-to-end test mounts one read-only";
  ScratchFolder scratch;
  const auto folder = scratch.path() / "programm";
  fs::create_directory(folder);
  // The program file itself stays writable; the folder alone decides, since a replacement needs a
  // new file in it.
  std::ofstream(folder / "kelvo-hub") << "program";
  ::chmod(folder.c_str(), 0555);
  const auto result = check_program_replaceable(folder / "kelvo-hub");
  ::chmod(folder.c_str(), 0755);
  // Checked only after the folder is writable again: a failed ASSERT leaves the test at once, and
  // the scratch folder could then not be emptied.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "the program cannot replace its own file " +
                                       (folder / "kelvo-hub").string() + ": Permission denied");
}

}  // namespace
}  // namespace kelvo
