/*
 * Checks a log that appends one line per call, made of the time in whole seconds, a space and the
 * message. The fixture gives each test a fresh temporary root and passes in folder and time, so
 * whole files can be compared. Further tests cover failures that must stay silent and many threads
 * or processes writing at once. The last test goes through append_log, which finds the folder from
 * the id and takes the time from the real clock.
 */
#include "log/append_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "log/log_line.h"
#include "log_file.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using testing::read_log;

class AppendLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kelvo-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Two levels below the root do not exist yet, so the first line has to create the parent
    // folder too.
    folder_ = root_ / "deeper" / "de.kelvo.hub";
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static system_clock::time_point at(std::int64_t seconds) {
    return system_clock::time_point(std::chrono::seconds(seconds));
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(AppendLogTest, FirstLineCreatesFolderAndFileLaterLinesAppend) {
  ASSERT_FALSE(fs::exists(folder_));
  append_log_in(folder_, "Update-Suche: timed out", at(1765650000));
  ASSERT_TRUE(fs::is_regular_file(folder_ / "kelvo-hub.log"));
  // The expected mode is 0600: only the owner may read or write the log.
  EXPECT_EQ(fs::status(folder_ / "kelvo-hub.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  append_log_in(folder_, "Update 0.2.12: The signature verification failed", at(1765650007));
  EXPECT_EQ(read_log(folder_),
            "1765650000 Update-Suche: timed out\n"
            "1765650007 Update 0.2.12: The signature verification failed\n");
}

TEST_F(AppendLogTest, MessageIsWrittenUnchanged) {
  // A newline inside the message is kept, so the second line stands in the file without a time of
  // its own.
  append_log_in(folder_, "erste\nzweite ohne Zeit", at(5));
  append_log_in(folder_, "", at(6));
  append_log_in(folder_, "Umlaute äöü \t und \"Zeichen\" \\", at(7));
  EXPECT_EQ(read_log(folder_),
            "5 erste\nzweite ohne Zeit\n"
            "6 \n"
            "7 Umlaute äöü \t und \"Zeichen\" \\\n");
}

TEST(LogTimeStamp, TruncatesAndClampsBefore1970) {
  using std::chrono::milliseconds;
  // Part seconds are cut off, so 999 ms gives 0 and 1000 ms gives 1. Times before 1970 become 0,
  // because a negative count would wrap to a huge unsigned number.
  struct Case {
    system_clock::time_point now;
    std::uint64_t expected;
  } cases[] = {
      {system_clock::time_point(milliseconds(0)), 0},
      {system_clock::time_point(milliseconds(999)), 0},
      {system_clock::time_point(milliseconds(1000)), 1},
      {system_clock::time_point(milliseconds(1765650000999)), 1765650000},
      {system_clock::time_point(milliseconds(-1)), 0},
      {system_clock::time_point(milliseconds(-86400000LL * 365 * 10)), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log_time_stamp(c.now), c.expected) << c.now.time_since_epoch().count();
}

TEST_F(AppendLogTest, ClockBefore1970WritesZero) {
  append_log_in(folder_, "alt", system_clock::time_point(std::chrono::hours(-24 * 400)));
  EXPECT_EQ(read_log(folder_), "0 alt\n");
}

TEST_F(AppendLogTest, RemovedFolderIsRecreatedByTheNextLine) {
  append_log_in(folder_, "eins", at(1));
  // The folder vanishes between two calls, so the log must not rely on having created it once
  // before.
  fs::remove_all(root_ / "deeper");
  append_log_in(folder_, "zwei", at(2));
  EXPECT_EQ(read_log(folder_), "2 zwei\n");
}

TEST_F(AppendLogTest, FileHeldOpenByAnotherReaderWriterStillGetsLines) {
  append_log_in(folder_, "eins", at(1));
  int viewer = ::open((folder_ / kLogFileName).c_str(), O_RDWR);
  ASSERT_GE(viewer, 0);
  append_log_in(folder_, "zwei", at(2));
  ::close(viewer);
  EXPECT_EQ(read_log(folder_), "1 eins\n2 zwei\n");
}

TEST_F(AppendLogTest, UnwritableFolderLosesTheLineSilently) {
  // Root could create the file despite the missing write permission, and the expectation below
  // would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  append_log_in(folder_, "verloren", at(1));
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(folder_ / kLogFileName));
}

TEST_F(AppendLogTest, FolderThatIsAFileLosesTheLineSilently) {
  fs::create_directories(folder_.parent_path());
  // A regular file now sits where the folder should be, so no log can be opened beneath it. The
  // call must return normally and leave that file in place.
  std::ofstream(folder_) << "kein Ordner";
  append_log_in(folder_, "verloren", at(1));
  EXPECT_TRUE(fs::is_regular_file(folder_));
}

// Each writer writes long lines so that a torn write would show as a broken line.
std::string writer_message(int writer, int index) {
  // The message contains no newline, so one getline reads one whole entry. The remainder by 26
  // keeps the fill character within a to z.
  return "w" + std::to_string(writer) + " i" + std::to_string(index) + " " +
         std::string(3000, static_cast<char>('a' + writer % 26)) + " ende";
}

void expect_every_line_whole(const std::string& log, int writers, int lines_per_writer) {
  std::set<std::string> expected;
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < lines_per_writer; ++i) expected.insert("42 " + writer_message(w, i));
  std::istringstream in(log);
  std::string line;
  // The multiset keeps duplicates: a line written twice raises its size above the expected count,
  // while the set comparison below shows a line that was lost.
  std::multiset<std::string> seen;
  while (std::getline(in, line)) {
    EXPECT_TRUE(expected.count(line)) << "broken line of " << line.size() << " bytes";
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
}

TEST_F(AppendLogTest, ConcurrentThreadsKeepEveryLineWhole) {
  constexpr int kWriters = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([this, w] {
      // The folder does not exist at the start, so the threads also race to create it.
      for (int i = 0; i < kLines; ++i) append_log_in(folder_, writer_message(w, i), at(42));
    });
  for (auto& t : threads) t.join();
  expect_every_line_whole(read_log(folder_), kWriters, kLines);
}

TEST_F(AppendLogTest, ConcurrentProcessesKeepEveryLineWhole) {
  constexpr int kWriters = 6, kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Forked writers share no memory, so a lock inside one process could not keep their lines
    // apart.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) append_log_in(folder_, writer_message(w, i), at(42));
      // _exit ends the child without running exit handlers or flushing buffers copied from the
      // parent, and keeps it from going on with the rest of the test.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_every_line_whole(read_log(folder_), kWriters, kLines);
}

TEST(AppendLog, WritesIntoTheLocalDataFolderOfTheId) {
  char pattern[] = "/tmp/kelvo-xdg-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path data_home = pattern;
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  append_log("de.kelvo.test", "hallo");
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  std::istringstream in(read_log(data_home / "de.kelvo.test"));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_TRUE(line.ends_with(" hallo")) << line;
  const auto stamp = std::stoull(line.substr(0, line.find(' ')));
  const auto now = log_time_stamp(system_clock::now());
  EXPECT_LE(stamp, now);
  // The stamp may be up to 60 seconds old. Adding to the stamp avoids a subtraction that could
  // wrap below zero in unsigned numbers.
  EXPECT_GE(stamp + 60, now);
  fs::remove_all(data_home);
}

}  // namespace
}  // namespace kelvo
