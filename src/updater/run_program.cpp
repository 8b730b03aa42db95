/*
 * Starts a program with posix_spawn, gathers what it prints through one pipe and reduces the
 * outcome to an exit code or signal and one line of text. The argument and environment strings
 * stay alive as locals, because the pointer arrays given to the spawn only point into them. The
 * output is read to its end before the child is waited for: waiting first could hang on a child
 * blocked by a full pipe.
 */
#include "updater/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_descriptor.h"

extern char** environ;

namespace kelvo {
namespace {

// A talkative installer must not grow our memory; the end of its output is what explains it.
constexpr std::size_t kKeptOutput = 16 * 1024;
constexpr std::size_t kLongestLine = 300;

// An entry without "=" is its own name, since substr then runs to the end.
std::string name_of(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// Inherited entries that `extra` names are left out, so the program never sees both values: with
// LANG=C inherited and LANG=de added, only LANG=de is passed.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string name = name_of(*entry);
    bool replaced = false;
    for (const auto& added : extra) replaced = replaced || name_of(added) == name;
    if (!replaced) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers hold only while `texts` is neither changed nor destroyed; the closing null marks
// the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A carriage return ends a line too, so a redrawn progress line counts as several: "10%\rdone
// \r\n" gives "done". Output of blanks alone gives an empty string.
std::string last_line_of(std::string_view output) {
  std::string_view last;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return std::string(last.substr(0, kLongestLine));
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<ProgramExit> run_program(const ProgramCall& call) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
    return Error(std::string("could not make a pipe: ") + std::strerror(errno));
  FileDescriptor read_end(pipe_ends[0]);
  FileDescriptor write_end(pipe_ends[1]);

  // The actions run in the order added: the pipe must be on 1 and 2 before everything from 3 up is
  // closed.
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  std::vector<std::string> argument_texts{call.program.string()};
  argument_texts.insert(argument_texts.end(), call.arguments.begin(), call.arguments.end());
  std::vector<std::string> environment = environment_with(call.extra_environment);
  auto argv = pointers_to(argument_texts);
  auto envp = pointers_to(environment);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, call.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0)
    return Error("could not start " + call.program.string() + ": " + std::strerror(spawned));
  // While this process held a write end, the read loop would never see the end of the output.
  write_end.close_now();

  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
    // Trimming waits for twice the kept size, so the bytes are not moved at every read: 32800
    // bytes shrink to the last 16384.
    if (output.size() > 2 * kKeptOutput) output.erase(0, output.size() - kKeptOutput);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Error("could not wait for " + call.program.string() + ": " + std::strerror(errno));
  }
  ProgramExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  exit.last_line = last_line_of(output);
  return exit;
}

}  // namespace kelvo
