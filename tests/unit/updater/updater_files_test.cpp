// The file side of an update: temporary folder, ZIP extraction, replacing the running program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "test_files.h"
#include "updater/self_replace.h"
#include "updater/updater_temp_folder.h"
#include "updater/zip_extract.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

using testing::read_text;
using testing::ScratchFolder;

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;
};

// Builds an archive with libzip, names taken as given.
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << entry.name;
    if (entry.symlink) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  const std::string bytes = read_text(file);
  return {bytes.begin(), bytes.end()};
}

TEST(UpdaterTempFolder, NamedAfterProductAndVersionPrivateAndRemovedUnlessKept) {
  ScratchFolder scratch;
  fs::path kept_path;
  {
    auto folder = UpdaterTempFolder::create(scratch.path(), "Kelvo Hub", "0.2.12");
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    const std::string name = folder->path().filename().string();
    ASSERT_TRUE(name.starts_with("Kelvo Hub-0.2.12-updater-")) << name;
    const std::string suffix = name.substr(std::string("Kelvo Hub-0.2.12-updater-").size());
    EXPECT_FALSE(suffix.empty());
    EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(c); }));
    struct stat status {};
    ASSERT_EQ(::stat(folder->path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    write_text(folder->path() / "inside", "x");
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  {
    auto folder = UpdaterTempFolder::create(scratch.path(), "Kelvo Hub", "0.2.12");
    ASSERT_TRUE(folder.ok());
    folder->keep();
    kept_path = folder->path();
  }
  EXPECT_TRUE(fs::is_directory(kept_path));
}

TEST(UpdaterTempFolder, TakesNoExistingNameAndGivesUpAfterManyTries) {
  ScratchFolder scratch;
  fs::create_directory(scratch.path() / "P-1-updater-taken");
  write_text(scratch.path() / "P-1-updater-taken" / "theirs", "keep me");
  int calls = 0;
  auto second_try = UpdaterTempFolder::create(scratch.path(), "P", "1", [&] {
    return ++calls == 1 ? std::string("taken") : std::string("free");
  });
  ASSERT_TRUE(second_try.ok());
  EXPECT_EQ(second_try->path().filename(), "P-1-updater-free");

  auto never = UpdaterTempFolder::create(scratch.path(), "P", "1", [] { return "taken"; });
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error().text(), "too many temporary files exist");
  EXPECT_EQ(read_text(scratch.path() / "P-1-updater-taken" / "theirs"), "keep me");
}

TEST(ExtractZip, UnpacksFilesAndFolders) {
  ScratchFolder scratch;
  const auto archive = make_zip({{"app",
                                  "\x7f"
                                  "ELF program"},
                                 {"docs/", ""},
                                 {"docs/readme.txt", "hello"},
                                 {"deep/er/file", "x"}});
  ASSERT_TRUE(extract_zip(archive, scratch.path()).ok());
  EXPECT_EQ(names_in(scratch.path()),
            (std::vector<std::string>{"app", "deep", "deep/er", "deep/er/file", "docs",
                                      "docs/readme.txt"}));
  EXPECT_EQ(read_text(scratch.path() / "docs/readme.txt"), "hello");
}

TEST(ExtractZip, RefusesEntriesThatWouldLeaveTheFolder) {
  const std::vector<ZipEntry> escaping[] = {
      {{"../escaped", "x"}},
      {{"ok", "x"}, {"sub/../../escaped", "x"}},
      {{"/tmp/kelvo-h6-absolute-escape", "x"}},
      {{"..\\escaped", "x"}},
      {{"C:/escaped", "x"}},
      {{"link", "/etc", true}},
  };
  for (const auto& entries : escaping) {
    ScratchFolder outer;
    const fs::path folder = outer.path() / "into";
    fs::create_directory(folder);
    auto result = extract_zip(make_zip(entries), folder);
    ASSERT_FALSE(result.ok()) << entries.back().name;
    EXPECT_NE(result.error().text().find(entries.back().name), std::string::npos)
        << result.error().text();
    EXPECT_EQ(names_in(outer.path()).size(), entries.size()) << entries.back().name;
    EXPECT_FALSE(fs::exists("/tmp/kelvo-h6-absolute-escape"));
  }
}

TEST(ExtractZip, ADamagedArchiveOrADuplicateNameFails) {
  ScratchFolder scratch;
  auto archive = make_zip({{"a", "some content to be damaged"}});
  archive.resize(archive.size() - 10);
  auto damaged = extract_zip(archive, scratch.path());
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().text().starts_with("the update archive is damaged: "));

  write_text(scratch.path() / "a", "existing");
  EXPECT_FALSE(extract_zip(make_zip({{"a", "new"}}), scratch.path()).ok());
  EXPECT_EQ(read_text(scratch.path() / "a"), "existing");
}

class SelfReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    executable = scratch.path() / "kelvo-hub";
    write_text(executable, "old program");
    ::chmod(executable.c_str(), 0751);
    steps.executable = executable;
    steps.arguments = {executable.string(), "--flag", "a b"};
    steps.before_exit = [this] { events.push_back("before_exit"); };
  }
  std::vector<std::uint8_t> new_program{'\x7f', 'E', 'L', 'F', 'n', 'e', 'w'};
  ScratchFolder scratch;
  fs::path executable;
  SelfReplaceSteps steps;
  std::vector<std::string> events;
};

TEST_F(SelfReplace, ReplacesTheFileKeepsItsModeAndStartsItWithTheSameArguments) {
  steps.exec = [this](const fs::path& program, const std::vector<std::string>& arguments) {
    events.push_back("exec " + program.string());
    EXPECT_EQ(arguments, steps.arguments);
    EXPECT_EQ(read_text(program),
              "\x7f"
              "ELFnew");  // in place before the start
    return success();
  };
  ASSERT_TRUE(replace_and_restart(new_program, steps).ok());
  EXPECT_EQ(events, (std::vector<std::string>{"before_exit", "exec " + executable.string()}));
  EXPECT_EQ(read_text(executable),
            "\x7f"
            "ELFnew");
  struct stat status {};
  ASSERT_EQ(::stat(executable.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"kelvo-hub"});
}

TEST_F(SelfReplace, AFailedStartPutsTheOldProgramBack) {
  steps.exec = [](const fs::path&, const std::vector<std::string>&) -> Result<void> {
    return Error("could not start: Exec format error");
  };
  auto result = replace_and_restart(new_program, steps);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "could not start: Exec format error");
  EXPECT_EQ(read_text(executable), "old program");
  struct stat status {};
  ASSERT_EQ(::stat(executable.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"kelvo-hub"});
}

TEST_F(SelfReplace, AMissingProgramFileFailsBeforeAnythingIsWritten) {
  fs::remove(executable);
  bool started = false;
  steps.exec = [&](const fs::path&, const std::vector<std::string>&) -> Result<void> {
    started = true;
    return success();
  };
  EXPECT_FALSE(replace_and_restart(new_program, steps).ok());
  EXPECT_FALSE(started);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A real hand-off: a child process replaces a copy of one program with another and execs it.
// The new program (ls of its own descriptors) shows that nothing of the old process leaked.
TEST_F(SelfReplace, ARealProgramIsReplacedAndStartedInTheSameProcess) {
  fs::copy_file("/bin/true", executable, fs::copy_options::overwrite_existing);
  const std::string ls = read_text("/bin/ls");
  const std::vector<std::uint8_t> ls_bytes(ls.begin(), ls.end());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::open("/dev/null", O_RDONLY);  // a descriptor without close-on-exec
    auto real = current_process_steps([] {});
    if (!real.ok()) ::_exit(90);
    real->executable = executable;
    real->arguments = {executable.string(), "-1", "/proc/self/fd/"};
    auto result = replace_and_restart(ls_bytes, *real);
    ::_exit(result.ok() ? 91 : 92);  // only reached when exec did not happen
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);  // the same process ran the new program
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, "0\n1\n2\n3\n");  // 3 is the one ls reads the folder with
  EXPECT_EQ(read_text(executable), ls);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"kelvo-hub"});
}

}  // namespace
}  // namespace kelvo
