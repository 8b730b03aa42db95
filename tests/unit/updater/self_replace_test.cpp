// Replacing the running program with a new one on trial. The new programs here are real: small
// shell scripts started as child processes, which give the sign, exit, crash or hang.

#include "updater/self_replace.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "scratch_folder.h"
#include "updater/new_program_trial.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::names_in;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

const ReleaseId kRelease{"0.2.12", "digest"};

class SelfReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch.path() / "bin");
    data = scratch.path() / "data";
    executable = scratch.path() / "bin" / "kelvo-hub";
    write_text(executable, "#!/bin/sh\necho old program\n");
    ::chmod(executable.c_str(), 0751);
    steps.executable = executable;
    steps.arguments = {executable.string(), "--flag", "a b"};
    steps.data_folder = data;
    steps.sign_limit = 5s;
    steps.before_exit = [this] { events.push_back("before_exit"); };
    steps.exec = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      EXPECT_EQ(arguments, steps.arguments);
      events.push_back("exec " + read_text(program));
      return exec_result;
    };
    steps.end_process = [this] { events.push_back("end"); };
  }

  // A new program that gives its sign, in the way the real one does: its process id, in the
  // data folder, under the sign's name, replaced in one step.
  std::string giving_the_sign() const {
    const std::string sign = (data / kStartedSignFileName).string();
    return "#!/bin/sh\nprintf %s $$ > '" + sign + ".part' && mv '" + sign + ".part' '" + sign +
           "'\n";
  }

  void expect_rolled_back(const Result<void>& result, const std::string& reason) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), reason);
    EXPECT_THAT(events, ElementsAre("before_exit", "exec #!/bin/sh\necho old program\n"));
    EXPECT_EQ(read_text(executable), "#!/bin/sh\necho old program\n");
    struct stat status {};
    ASSERT_EQ(::stat(executable.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
    const UpdateRecord record = read_update_record(data);
    EXPECT_EQ(record.installing, std::nullopt);
    EXPECT_THAT(record.refused, ElementsAre(kRelease));
    EXPECT_THAT(record.unreported, ElementsAre(UpdateFailure{"0.2.12", reason}));
    EXPECT_FALSE(fs::exists(data / kStartedSignFileName));
  }

  ScratchFolder scratch;
  fs::path data;
  fs::path executable;
  SelfReplaceSteps steps;
  std::vector<std::string> events;
  Result<void> exec_result = success();
};

TEST_F(SelfReplace, ANewProgramThatGivesItsSignTakesOver) {
  const std::string program = giving_the_sign();
  ASSERT_TRUE(replace_and_restart(bytes_of(program), kRelease, steps).ok());
  EXPECT_THAT(events, ElementsAre("before_exit", "end"));
  EXPECT_EQ(read_text(executable), program);
  struct stat status {};
  ASSERT_EQ(::stat(executable.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  // The previous program is gone once the new one has proved itself; the new one settles the
  // record itself at its first run.
  EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
  EXPECT_EQ(read_update_record(data).installing, kRelease);
  EXPECT_FALSE(fs::exists(data / kStartedSignFileName));
}

TEST_F(SelfReplace, ANewProgramThatFailsIsRolledBack) {
  struct Case {
    const char* program;
    std::string reason;
  };
  const Case cases[] = {
      {"#!/bin/sh\nexit 1\n",
       "the new program ended with status 1 before its loading page was shown"},
      {"#!/bin/sh\nexit 0\n",
       "the new program ended with status 0 before its loading page was shown"},
      {"#!/bin/sh\nkill -SEGV $$\n",
       "the new program was ended by signal 11 (SIGSEGV) before its loading page was "
       "shown"},
      // Another program's sign does not count.
      {"#!/bin/sh\nprintf 1 > '@sign'\nexit 3\n",
       "the new program ended with status 3 before its loading page was shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    events.clear();
    fs::remove_all(data);
    std::string program = c.program;
    if (const auto at = program.find("@sign"); at != std::string::npos)
      program.replace(at, 5, (data / kStartedSignFileName).string());
    fs::create_directories(data);
    expect_rolled_back(replace_and_restart(bytes_of(program), kRelease, steps), c.reason);
  }
}

TEST_F(SelfReplace, ASilentNewProgramIsKilledAtTheLimitAndRolledBack) {
  steps.sign_limit = 300ms;
  const auto started = std::chrono::steady_clock::now();
  expect_rolled_back(replace_and_restart(bytes_of("#!/bin/sh\nexec sleep 60\n"), kRelease, steps),
                     "the new program did not show its loading page within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SelfReplace, ANewProgramThatCannotBeStartedIsRolledBack) {
  const auto result = replace_and_restart(bytes_of("no program at all"), kRelease, steps);
  expect_rolled_back(
      result, "could not start the new program " + executable.string() + ": Exec format error");
}

// The previous program cannot be started again either: this process carries on as the previous
// program and reports the failure itself, so the record keeps nothing for the next start.
TEST_F(SelfReplace, AFailedRestartOfThePreviousProgramIsReportedByTheCaller) {
  exec_result = Error("could not start it");
  const auto result = replace_and_restart(bytes_of("#!/bin/sh\nexit 1\n"), kRelease, steps);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "the new program ended with status 1 before its loading page was shown; could not "
            "start it");
  EXPECT_EQ(read_text(executable), "#!/bin/sh\necho old program\n");
  EXPECT_THAT(read_update_record(data).refused, ElementsAre(kRelease));
  EXPECT_THAT(read_update_record(data).unreported, IsEmpty());
}

TEST_F(SelfReplace, NothingStartsWhenTheProgramOrTheRecordCannotBeWritten) {
  write_text(data, "a file where the folder should be");
  auto unrecorded = replace_and_restart(bytes_of(giving_the_sign()), kRelease, steps);
  ASSERT_FALSE(unrecorded.ok());
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(read_text(executable), "#!/bin/sh\necho old program\n");
  EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));

  fs::remove(data);
  fs::remove(executable);
  EXPECT_FALSE(replace_and_restart(bytes_of(giving_the_sign()), kRelease, steps).ok());
  EXPECT_THAT(events, IsEmpty());
  EXPECT_TRUE(fs::is_empty(executable.parent_path()));
  EXPECT_FALSE(fs::exists(data));
}

// The whole hand-off in a real process: a copy of true(1) is replaced by ls(1), which lists the
// descriptors it was started with and ends without a sign; true is put back and started again in
// that very process.
TEST_F(SelfReplace, ARealFailedHandOffRestartsThePreviousProgramInTheSameProcess) {
  fs::copy_file("/bin/true", executable, fs::copy_options::overwrite_existing);
  const std::string ls = read_text("/bin/ls");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::open("/dev/null", O_RDONLY);  // a descriptor without close-on-exec
    auto real = current_process_steps(data, [] {});
    if (!real.ok()) ::_exit(90);
    real->executable = executable;
    real->arguments = {executable.string(), "-1", "/proc/self/fd/"};
    auto result = replace_and_restart(bytes_of(ls), kRelease, *real);
    ::_exit(result.ok() ? 91 : 92);  // only reached when neither exec nor exit happened
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // true ran in the child's process
  EXPECT_EQ(output, "0\n1\n2\n3\n");  // 3 is the one ls reads the folder with
  EXPECT_EQ(read_text(executable), read_text("/bin/true"));
  EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
  EXPECT_THAT(
      read_update_record(data).unreported,
      ElementsAre(UpdateFailure{
          "0.2.12", "the new program ended with status 0 before its loading page was shown"}));
}

TEST(StartedSign, OnlyAWholeProcessIdIsASign) {
  ScratchFolder scratch;
  for (const char* text : {"", "12x", "-5", "0", " 12", "99999999999999999999"}) {
    std::ofstream(scratch.path() / kStartedSignFileName) << text;
    EXPECT_EQ(read_started_sign(scratch.path()), std::nullopt) << text;
  }
  ASSERT_TRUE(give_started_sign(scratch.path(), 77).ok());
  EXPECT_EQ(read_started_sign(scratch.path()), 77);
  remove_started_sign(scratch.path());
  EXPECT_EQ(read_started_sign(scratch.path()), std::nullopt);
}

}  // namespace
}  // namespace kelvo
