/*
 * Checks how Windows file times become Unix seconds, how stamped lines are appended to
 * kelvo-hub.log, and which per-user folders the log and settings belong to. The cases pass a
 * chosen folder and time to append_log_at or append_log_in and compare the file's whole text,
 * while one goes through append_log, which picks both itself. The case with a second process is
 * ordered by two named events: the first tells that the helper has the log open, the second lets
 * it go.
 */
#include "log/append_log_win32.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "log/append_log.h"
#include "test_process.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(LogTimeStamp, WholeSecondsSince1970FromTheSystemClocksUnits) {
  // A file time counts 100 ns units, so one second is 10,000,000 of them: kFileTimeAt1970 +
  // 9,999,999 still gives 0 and one unit more gives 1. Earlier times give 0, where a plain
  // unsigned subtraction would wrap to a huge number.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0},                    // 1601
      {kFileTimeAt1970 - 1, 0},  // just before 1970
      {kFileTimeAt1970, 0},
      {kFileTimeAt1970 + 9999999, 0},  // truncated, not rounded
      {kFileTimeAt1970 + 10000000, 1},
      {kFileTimeAt1970 + 17'000'000'000'000'000ULL, 1'700'000'000},
      {133'860'000'000'000'000ULL, 1'741'526'400},  // 2025-03-09 13:20:00 UTC
  };
  for (const auto& [file_time, seconds] : cases)
    EXPECT_EQ(log_time_stamp_from_file_time(file_time), seconds) << file_time;
}

TEST(AppendLog, FirstLineCreatesFolderAndFileLaterLinesAppend) {
  test::TempFolder temp;
  const auto folder = temp.path() / L"neu" / L"de.kelvo.hub";
  append_log_at(folder, "Update-Suche: eins", kFileTimeAt1970 + 20'000'000);
  append_log_at(folder, "Update 0.3.0: zwei\nzweite Zeile", kFileTimeAt1970 + 30'000'000);
  append_log_in(folder, "vor 1970", std::chrono::system_clock::time_point(-5s));
  // A newline within a text reaches the file unchanged, so an entry can span two lines with a
  // stamp on its first line alone.
  EXPECT_EQ(test::read_file(folder / L"kelvo-hub.log"),
            "2 Update-Suche: eins\n3 Update 0.3.0: zwei\nzweite Zeile\n0 vor 1970\n");
}

TEST(AppendLog, LinesArriveWhileAnotherProcessHoldsTheFileOpen) {
  test::TempFolder temp;
  append_log_at(temp.path(), "erste", kFileTimeAt1970 + 10'000'000);
  const auto log = temp.path() / L"kelvo-hub.log";

  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::wstring ready_name = L"kelvo-test-held-" + id;
  const std::wstring end_name = L"kelvo-test-let-go-" + id;
  // Manual-reset events stay set once signalled, so neither process misses a signal that comes
  // before it starts to wait.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, end_name.c_str());
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(end, nullptr);

  // The holder runs alongside; this thread writes once it has the file open.
  struct Holder {
    PROCESS_INFORMATION process{};
  } holder;
  // CreateProcessW may write into the command line, so it needs a mutable buffer; the quotes keep
  // paths with spaces in one argument.
  std::wstring command_line = L"\"" + test::helper_program().wstring() + L"\" hold \"" +
                              log.wstring() + L"\" " + ready_name + L" " + end_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  ASSERT_TRUE(CreateProcessW(test::helper_program().c_str(), command_line.data(), nullptr, nullptr,
                             FALSE, 0, nullptr, nullptr, &startup, &holder.process));
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);

  append_log_at(temp.path(), "zweite", kFileTimeAt1970 + 20'000'000);
  append_log_at(temp.path(), "dritte", kFileTimeAt1970 + 30'000'000);
  // Read before the holder is let go, or the text would not show that the lines arrived while the
  // file was held.
  const std::string while_held = test::read_file(log);

  SetEvent(end);
  WaitForSingleObject(holder.process.hProcess, 30000);
  // Starts at a value other than 0, so a failed query cannot pass for a clean exit.
  DWORD holder_status = 99;
  GetExitCodeProcess(holder.process.hProcess, &holder_status);
  CloseHandle(holder.process.hProcess);
  CloseHandle(holder.process.hThread);
  CloseHandle(ready);
  CloseHandle(end);

  EXPECT_EQ(holder_status, 0u);  // it really held the file all along
  EXPECT_EQ(while_held, "1 erste\n2 zweite\n3 dritte\n");
}

TEST(AppendLog, GoesToTheLocalApplicationDataFolderStampedWithTheSystemClock) {
  const std::string app_id = "de.kelvo.test.log." + std::to_string(GetCurrentProcessId());
  const auto folder = local_data_dir(app_id);
  ASSERT_TRUE(folder);
  std::filesystem::remove_all(*folder);

  // Whole seconds read on both sides of the call bracket the stamp, even when the second changes
  // in between.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  append_log(app_id, "Update-Suche: keine Verbindung");
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));

  const std::string line = test::read_file(*folder / L"kelvo-hub.log");
  std::filesystem::remove_all(*folder);
  const auto blank = line.find(' ');
  ASSERT_NE(blank, std::string::npos) << line;
  const auto stamp = std::stoull(line.substr(0, blank));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(line.substr(blank), " Update-Suche: keine Verbindung\n");
}

TEST(Folders, KnownFoldersOfTheUserJoinedWithTheIdentifier) {
  const auto local = local_data_dir("de.kelvo.hub");
  const auto roaming = config_dir("de.kelvo.hub");
  ASSERT_TRUE(local);
  ASSERT_TRUE(roaming);
  EXPECT_EQ(local->filename(), L"de.kelvo.hub");
  EXPECT_EQ(roaming->filename(), L"de.kelvo.hub");
  EXPECT_EQ(local->parent_path().filename(), L"Local");
  EXPECT_EQ(roaming->parent_path().filename(), L"Roaming");
  EXPECT_EQ(local->parent_path().parent_path(), roaming->parent_path().parent_path());
  EXPECT_TRUE(std::filesystem::is_directory(temp_dir()));

  // Each of these would name no folder, the base folder itself, its parent, a nested path or
  // another drive, so none may be joined to a known folder.
  for (const char* bad : {"", ".", "..", "a\\b", "a/b", "C:x"}) {
    EXPECT_FALSE(local_data_dir(bad)) << bad;
    EXPECT_FALSE(config_dir(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo
