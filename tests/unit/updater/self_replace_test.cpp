// Replacing the running program with a new one on trial. The new programs here are real: small
// shell scripts started as child processes, which give the sign, exit, crash or hang.

#include "updater/self_replace.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
  // data folder, under the sign's name, replaced in one step. Only when it knows it is on trial
  // (it would take over the single-instance claim).
  std::string giving_the_sign() const {
    const std::string sign = (data / kStartedSignFileName).string();
    return "#!/bin/sh\n[ \"$KELVO_HUB_ON_TRIAL\" = 1 ] || exit 7\nprintf %s $$ > '" + sign +
           ".part' && mv '" + sign + ".part' '" + sign + "'\n";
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
    EXPECT_EQ(record.replacing, std::nullopt);
    EXPECT_THAT(record.refused, ElementsAre(kRelease));
    EXPECT_THAT(record.unreported, ElementsAre(UpdateFailure{"0.2.12", reason}));
    EXPECT_FALSE(fs::exists(data / kStartedSignFileName));
  }

  // The hidden file the new program is tried from.
  std::string beside_prefix() const {
    return (executable.parent_path() / ".kelvo-hub.update-").string();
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
  // The single-instance claim is not let go: the new program takes it over.
  EXPECT_THAT(events, ElementsAre("end"));
  EXPECT_EQ(read_text(executable), program);
  struct stat status {};
  ASSERT_EQ(::stat(executable.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  // Moved into place once it has proved itself; the new program settles the installing note
  // itself at its first run.
  EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
  EXPECT_EQ(read_update_record(data).replacing, std::nullopt);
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
       "the new program ended with status 1 before its start-up was complete"},
      {"#!/bin/sh\nexit 0\n",
       "the new program ended with status 0 before its start-up was complete"},
      {"#!/bin/sh\nkill -SEGV $$\n",
       "the new program was ended by signal 11 (SIGSEGV) before its start-up was complete"},
      // Another program's sign does not count.
      {"#!/bin/sh\nprintf 1 > '@sign'\nexit 3\n",
       "the new program ended with status 3 before its start-up was complete"},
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
                     "the new program did not complete its start-up within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SelfReplace, ANewProgramThatCannotBeStartedIsRolledBack) {
  const auto result = replace_and_restart(bytes_of("no program at all"), kRelease, steps);
  ASSERT_FALSE(result.ok());
  const std::string text = result.error().text();
  const std::string start = "could not start the new program " + beside_prefix();
  ASSERT_TRUE(text.starts_with(start)) << text;
  EXPECT_TRUE(text.ends_with(": Exec format error")) << text;
  expect_rolled_back(result, text);
}

// Until it has proved itself, the program file is the previous program: a start from it (a
// power loss, a logout) starts what worked, and the record says what to repair.
TEST_F(SelfReplace, TheNewProgramIsTriedBesideTheProgramFile) {
  const fs::path seen = scratch.path() / "seen";
  const std::string program = "#!/bin/sh\ncat '" + executable.string() + "' > '" + seen.string() +
                              "'\nls -a '" + executable.parent_path().string() + "' >> '" +
                              seen.string() + "'\n" + giving_the_sign().substr(10);
  ASSERT_TRUE(replace_and_restart(bytes_of(program), kRelease, steps).ok());
  const std::string during = read_text(seen);
  EXPECT_TRUE(during.starts_with("#!/bin/sh\necho old program\n.\n..\n.kelvo-hub.update-"))
      << during;
  EXPECT_EQ(read_text(executable), program);
}

// The previous program cannot be started again either: this process carries on as the previous
// program and reports the failure itself, so the record keeps nothing for the next start.
TEST_F(SelfReplace, AFailedRestartOfThePreviousProgramIsReportedByTheCaller) {
  exec_result = Error("could not start it");
  const auto result = replace_and_restart(bytes_of("#!/bin/sh\nexit 1\n"), kRelease, steps);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "the new program ended with status 1 before its start-up was complete; could not "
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
          "0.2.12", "the new program ended with status 0 before its start-up was complete"}));
}

// A hand-off interrupted during its trial (the trying process killed, as by a power loss or a
// logout): a start afterwards finds the replacement in the record and undoes it, since the new
// program never proved itself. The program file was the previous program all along.
TEST_F(SelfReplace, AnInterruptedTrialIsUndoneByTheNextStart) {
  const pid_t trying = ::fork();
  ASSERT_GE(trying, 0);
  if (trying == 0) {
    ::setpgid(0, 0);
    SelfReplaceSteps child = steps;
    child.sign_limit = 60s;
    static_cast<void>(replace_and_restart(bytes_of("#!/bin/sh\nexec sleep 60\n"), kRelease, child));
    ::_exit(90);
  }
  ::setpgid(trying, trying);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (names_in(executable.parent_path()).size() < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);  // the new program is on trial
  ::kill(-trying, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(trying, &status, 0), trying);
  ASSERT_TRUE(read_update_record(data).replacing.has_value());
  EXPECT_EQ(read_text(executable), "#!/bin/sh\necho old program\n");

  events.clear();
  EXPECT_TRUE(repair_interrupted_replacement(steps).ok());
  EXPECT_THAT(events, IsEmpty());  // the program that runs is the previous one
  EXPECT_EQ(read_text(executable), "#!/bin/sh\necho old program\n");
  EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
  const UpdateRecord record = read_update_record(data);
  EXPECT_EQ(record.installing, std::nullopt);
  EXPECT_EQ(record.replacing, std::nullopt);
  EXPECT_THAT(record.refused, ElementsAre(kRelease));
  EXPECT_THAT(record.unreported,
              ElementsAre(UpdateFailure{"0.2.12", std::string(kInterruptedTrialText)}));
}

TEST_F(SelfReplace, ALeftReplacementIsFinishedUndoneOrLeftAsTheRecordSays) {
  const std::string old_program = "#!/bin/sh\necho old program\n";
  const std::string new_program = "#!/bin/sh\necho new program\n";
  struct Case {
    const char* name;
    bool trying_process_runs;
    bool sign_given;
    std::optional<std::string> beside;  // the new program's hidden file
    std::string in_place_before;
    std::vector<std::string> events;
    std::string in_place_after;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"proved itself",
       false,
       true,
       new_program,
       old_program,
       {"before_exit", "exec " + new_program},
       new_program,
       false},
      {"proved itself and was moved",
       false,
       true,
       std::nullopt,
       new_program,
       {},
       new_program,
       false},
      {"never proved itself", false, false, new_program, old_program, {}, old_program, true},
      {"interrupted before the new program was written",
       false,
       false,
       std::nullopt,
       old_program,
       {},
       old_program,
       false},
      {"still on trial", true, false, new_program, old_program, {}, old_program, false},
  };
  const fs::path beside = executable.parent_path() / ".kelvo-hub.update-AbCd1234" / "kelvo-hub";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    fs::remove_all(data);
    fs::remove_all(beside.parent_path());
    write_text(executable, c.in_place_before);
    if (c.beside) {
      fs::create_directory(beside.parent_path());
      write_text(beside, *c.beside);
    }
    UpdateRecord record;
    record.installing = kRelease;
    // A process that has ended, or this one with its start time.
    record.replacing = Replacement{kRelease, executable.string(), beside.string(),
                                   c.trying_process_runs ? ::getpid() : 0x3fffffff, 0};
    if (c.trying_process_runs) {
      std::ifstream stat("/proc/self/stat");
      std::string text;
      std::getline(stat, text);
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string field;
      for (int i = 3; i <= 21; ++i) fields >> field;
      fields >> record.replacing->trial_process_start;
    }
    ASSERT_TRUE(write_update_record(data, record).ok());
    if (c.sign_given) {
      ASSERT_TRUE(give_started_sign(data, 12345).ok());
    }

    EXPECT_TRUE(repair_interrupted_replacement(steps).ok());
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(read_text(executable), c.in_place_after);
    const UpdateRecord after = read_update_record(data);
    if (c.trying_process_runs) {
      EXPECT_EQ(after, record);
      EXPECT_TRUE(fs::exists(beside));
      continue;
    }
    EXPECT_THAT(names_in(executable.parent_path()), ElementsAre("kelvo-hub"));
    EXPECT_EQ(after.replacing, std::nullopt);
    EXPECT_FALSE(fs::exists(data / kStartedSignFileName));
    EXPECT_EQ(after.refuses(kRelease), c.refused);
    if (c.refused) {
      EXPECT_EQ(after.installing, std::nullopt);
      EXPECT_THAT(after.unreported,
                  ElementsAre(UpdateFailure{"0.2.12", std::string(kInterruptedTrialText)}));
    } else {
      EXPECT_THAT(after.unreported, IsEmpty());
    }
  }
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
