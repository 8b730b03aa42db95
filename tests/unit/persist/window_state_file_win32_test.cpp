// The window state file on Windows: in the roaming application data folder, replaced in one
// step, and a save that Windows refuses leaves the old file and nothing else.

#include <gtest/gtest.h>

#include "test_process.h"
// after windows.h, which it needs
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "folders/folders.h"
#include "persist/window_state_file.h"
#include "under_wine.h"

namespace kelvo {
namespace {

// Only the width varies, so the width found in the file tells which save it came from.
WindowStateEntry entry(std::uint32_t width) {
  WindowStateEntry e;
  e.width = width;
  e.height = 600;
  e.x = 10;
  e.y = 20;
  return e;
}

// Lists whatever is in the folder, so a temporary file left behind by a save shows up as an extra
// entry.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(folder)) files.push_back(item.path());
  return files;
}

// Keeps a file open for the length of a scope, like another program reading it. The sharing mode
// decides what others may do to the file meanwhile.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& file, DWORD sharing)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // Check this before relying on the handle: if the open failed, nothing stands in the way of the
  // save and the test would prove nothing.
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(WindowStateFile, LivesInTheRoamingFolderAndIsReplacedWhole) {
  // The process id keeps test runs that overlap from sharing a folder.
  const auto folder = config_dir("de.kelvo.hub.test-" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(folder);
  wchar_t* roaming = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
  EXPECT_EQ(folder->parent_path(), std::filesystem::path(roaming));
  // The shell allocates this string and the caller has to free it; the comparison above works on a
  // copy in a path.
  CoTaskMemFree(roaming);

  const auto file = *folder / std::string(kWindowStateFileName);
  ASSERT_TRUE(write_window_state_file(file, {{"main", entry(800)}}).ok());
  // The second save meets an existing file, so this covers replacement as well as creation.
  ASSERT_TRUE(write_window_state_file(file, {{"main", entry(1024)}}).ok());
  EXPECT_EQ(read_window_state_file(file), (WindowStateTable{{"main", entry(1024)}}));
  EXPECT_EQ(files_in(*folder), std::vector<std::filesystem::path>{file});
  std::filesystem::remove_all(*folder);
}

TEST(WindowStateFile, AFileHeldWithoutDeleteSharingKeepsItsContentAndNoLeftovers) {
  test::TempFolder temp;
  const auto file = temp.path() / L".window-state.json";
  ASSERT_TRUE(write_window_state_file(file, {{"main", entry(800)}}).ok());
  {
    // Without FILE_SHARE_DELETE, Windows refuses to delete the file or rename another one over it
    // while this handle is open.
    HeldFile reader(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.held());
    auto saved = write_window_state_file(file, {{"main", entry(1024)}});
    EXPECT_FALSE(saved.ok());
  }
  // The width is still 800, and the refused save has removed its own temporary file.
  EXPECT_EQ(read_window_state_file(file), (WindowStateTable{{"main", entry(800)}}));
  EXPECT_EQ(files_in(temp.path()), std::vector<std::filesystem::path>{file});

  // A reader that allows deletion does not stand in the way.
  if (testing::under_wine())
    GTEST_SKIP() << "Wine 8 has no rename with POSIX semantics (FileRenameInfoEx) and refuses to "
                    "replace a file that any handle holds open";
  {
    // With delete sharing the file can be replaced under the open handle, so the save succeeds
    // while the reader is still there.
    HeldFile reader(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.held());
    EXPECT_TRUE(write_window_state_file(file, {{"main", entry(1280)}}).ok());
  }
  EXPECT_EQ(read_window_state_file(file), (WindowStateTable{{"main", entry(1280)}}));
}

}  // namespace
}  // namespace kelvo
