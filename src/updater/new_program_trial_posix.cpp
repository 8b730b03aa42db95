#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/replace_file.h"
#include "updater/new_program_trial.h"

extern char** environ;

namespace kelvo {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

struct TrialState {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

TrialState& trial_state() {
  static TrialState state;
  return state;
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

std::string end_text(int status) {
  const std::string before = " before its start-up was complete";
  if (WIFEXITED(status))
    return "the new program ended with status " + std::to_string(WEXITSTATUS(status)) + before;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // The abbreviation, which unlike the description does not change with the locale.
    const char* name = ::sigabbrev_np(signal);
    return "the new program was ended by signal " + std::to_string(signal) +
           (name ? " (SIG" + std::string(name) + ")" : std::string()) + before;
  }
  return "the new program ended" + before;
}

// The child: a clean start, as from a launcher. Signal dispositions and the mask are the
// defaults, and no descriptor of this process but the standard ones goes along.
Result<pid_t> spawn(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0)
    return Error("could not start the new program");
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return Error("could not start the new program");
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  int prepared = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (prepared == 0) prepared = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (prepared == 0) prepared = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (prepared == 0)
    prepared =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::string mark = std::string(kOnTrialVariable) + "=1";
  std::vector<char*> envp;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(std::string(kOnTrialVariable) + "="))
      envp.push_back(*entry);
  }
  envp.push_back(mark.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  if (prepared == 0)
    prepared =
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (prepared != 0)
    return Error("could not start the new program " + program.string() + ": " +
                 std::strerror(prepared));
  return child;
}

}  // namespace

bool take_on_trial_mark() {
  const std::string name(kOnTrialVariable);
  const char* value = std::getenv(name.c_str());
  const bool on_trial = value != nullptr && std::string_view(value) == "1";
  ::unsetenv(name.c_str());
  return on_trial;
}

Result<void> give_started_sign(const std::filesystem::path& folder, pid_t own_pid) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return replace_file(folder / kStartedSignFileName, std::to_string(own_pid), kOwnerOnly);
}

std::optional<pid_t> read_started_sign(const std::filesystem::path& folder) {
  std::ifstream in(folder / kStartedSignFileName, std::ios::binary);
  char text[32] = {};
  in.read(text, sizeof text - 1);
  const auto length = static_cast<std::size_t>(in.gcount());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + length, pid);
  if (length == 0 || error != std::errc() || end != text + length || pid <= 0) return std::nullopt;
  return pid;
}

void remove_started_sign(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove(folder / kStartedSignFileName, ignored);
}

Result<void> try_new_program(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& sign_folder,
                             std::chrono::milliseconds limit) {
  auto child = spawn(program, arguments);
  if (!child.ok()) return child.error();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The sign first: a program that gave it and ended at once had still completed its start-up.
    if (read_started_sign(sign_folder) == *child) return success();
    int status = 0;
    const pid_t ended = ::waitpid(*child, &status, WNOHANG);
    if (ended == *child) return Error(end_text(status));
    if (ended < 0 && errno != EINTR)
      return Error("the new program ended before its start-up was complete");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(*child, SIGKILL);
      while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
      }
      return Error("the new program did not complete its start-up within " + duration_text(limit));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

NewProgramTrial::NewProgramTrial() {
  std::lock_guard lock(trial_state().mutex);
  ++trial_state().running;
}

NewProgramTrial::~NewProgramTrial() {
  {
    std::lock_guard lock(trial_state().mutex);
    --trial_state().running;
  }
  trial_state().ended.notify_all();
}

void wait_while_new_program_on_trial() {
  std::unique_lock lock(trial_state().mutex);
  trial_state().ended.wait(lock, [] { return trial_state().running == 0; });
}

}  // namespace kelvo
