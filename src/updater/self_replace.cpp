#include "updater/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/new_file.h"
#include "base/own_arguments.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

// The last system call's error as "<what> <path>: <reason>".
std::string file_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Removes the new program's file and its hidden folder.
void remove_beside(const std::filesystem::path& new_program) {
  ::unlink(new_program.c_str());
  ::rmdir(new_program.parent_path().c_str());
}

// The new program as a new file under the executable's name, in a new hidden folder beside it
// (so it runs under the program's own name), with the executable's mode. Each name is noted
// (`note`) before it is made, so that no interruption leaves a file nobody knows of.
Result<std::filesystem::path> write_beside(
    const std::filesystem::path& executable, std::span<const std::uint8_t> program,
    std::filesystem::perms mode,
    const std::function<Result<void>(const std::filesystem::path&)>& note) {
  const std::string stem = "." + executable.filename().string() + std::string(kNewProgramInfix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder = executable.parent_path() / (stem + UpdaterTempFolder::random_suffix());
    const auto path = folder / executable.filename();
    if (auto noted = note(path); !noted.ok()) return noted.error();
    auto made_folder = create_new_folder(folder);
    if (!made_folder.ok()) return made_folder.error();
    if (!*made_folder) continue;  // taken: another name
    auto made = NewFile::create(path);
    Result<void> done = made.ok() ? made->write(program) : Result<void>(made.error());
    if (done.ok()) done = made->set_permissions(mode);
    if (done.ok()) done = made->sync_and_close();
    if (done.ok()) return path;
    made = Error("");  // closed before it is removed
    remove_beside(path);
    return done.error();
  }
  return Error("too many temporary files exist");
}

// Descriptors of this process (sockets, lock files, the display connection) must not live on in
// the restarted program; marked rather than closed, so they stay usable if the start fails.
void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd <= 2) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

Result<void> execv_step(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments) {
  close_descriptors_on_exec();
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return Error(file_error("could not start", program));
}

[[noreturn]] void end_this_process() {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

// After a failed trial: the release is refused and its failure left for the next start, which
// is the previous program about to be started again.
void note_failure(const std::filesystem::path& folder, const ReleaseId& release,
                  const std::optional<UpdateFailure>& unreported) {
  // Read anew: the new program may have written the record before it failed.
  UpdateRecord record = read_update_record(folder);
  record.installing.reset();
  record.replacing.reset();
  record.refuse(release);
  if (unreported) record.unreported.push_back(*unreported);
  static_cast<void>(write_update_record(folder, record));
}

// The replacement is over, or was never made: the record forgets it (and, when nothing was put
// in place, the release being installed).
void forget_replacement(const std::filesystem::path& folder, bool installing_too) {
  UpdateRecord record = read_update_record(folder);
  record.replacing.reset();
  if (installing_too) record.installing.reset();
  static_cast<void>(write_update_record(folder, record));
}

// A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which tells
// it apart from a later process with the same id.
std::optional<unsigned long long> process_start_time(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The name in parentheses may hold blanks; the fields after it are plain.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int index = 3; index <= 21; ++index)
    if (!(fields >> field)) return std::nullopt;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

}  // namespace

ReplacementRepair decide_replacement_repair(const UpdateRecord& record, bool trying_process_runs,
                                            bool sign_given) {
  if (!record.replacing || trying_process_runs) return ReplacementRepair::Nothing;
  return sign_given ? ReplacementRepair::Finish : ReplacementRepair::Undo;
}

Result<void> repair_interrupted_replacement(const SelfReplaceSteps& steps) {
  const UpdateRecord record = read_update_record(steps.data_folder);
  if (!record.replacing) return success();
  const Replacement replacing = *record.replacing;
  const auto start = process_start_time(replacing.trial_process);
  const bool runs = start && *start == replacing.trial_process_start;
  const bool sign_given = read_started_sign(steps.data_folder).has_value();
  const std::filesystem::path new_program = replacing.new_program;
  const std::filesystem::path executable = replacing.executable;
  switch (decide_replacement_repair(record, runs, sign_given)) {
    case ReplacementRepair::Nothing:
      return success();
    case ReplacementRepair::Undo:
      if (::unlink(new_program.c_str()) != 0) {
        // Never written: nothing was tried, so the release is not to blame.
        ::rmdir(new_program.parent_path().c_str());
        forget_replacement(steps.data_folder, true);
        return success();
      }
      ::rmdir(new_program.parent_path().c_str());
      note_failure(steps.data_folder, replacing.release,
                   UpdateFailure{replacing.release.version, std::string(kInterruptedTrialText)});
      return success();
    case ReplacementRepair::Finish:
      break;
  }
  remove_started_sign(steps.data_folder);
  struct stat status {};
  if (::lstat(new_program.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // Already in place (the move was the last step), or gone: nothing is left to do.
    ::rmdir(new_program.parent_path().c_str());
    forget_replacement(steps.data_folder, false);
    return success();
  }
  if (auto placed = move_into_place(new_program, executable); !placed.ok()) return placed;
  ::rmdir(new_program.parent_path().c_str());
  forget_replacement(steps.data_folder, false);
  // This process is the previous program: the new one, which proved itself, starts in its place.
  if (steps.before_exit) steps.before_exit();
  return steps.exec(executable, steps.arguments);
}

Result<SelfReplaceSteps> current_process_steps(std::filesystem::path data_folder,
                                               std::function<void()> before_exit) {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error("could not find the running program: " + error.message());
  auto own = own_arguments();
  if (!own.ok()) return own.error();
  std::vector<std::string> arguments = std::move(own).value();
  if (arguments.empty()) arguments.push_back(executable.string());
  SelfReplaceSteps steps;
  steps.executable = std::move(executable);
  steps.arguments = std::move(arguments);
  steps.data_folder = std::move(data_folder);
  steps.before_exit = std::move(before_exit);
  steps.exec = execv_step;
  steps.end_process = end_this_process;
  return steps;
}

Result<void> replace_and_restart(std::span<const std::uint8_t> new_program,
                                 const ReleaseId& release, const SelfReplaceSteps& steps) {
  struct stat old_status {};
  if (::stat(steps.executable.c_str(), &old_status) != 0)
    return Error(file_error("could not inspect", steps.executable));

  // Noted before anything is written: the new program finds this at its first start-up (it
  // checks its version and, once the start-up is complete, gives its sign), and a start after an
  // interruption finds what to repair.
  UpdateRecord record = read_update_record(steps.data_folder);
  record.installing = release;
  const auto own_start = process_start_time(::getpid());
  auto beside = write_beside(steps.executable, new_program,
                             static_cast<std::filesystem::perms>(old_status.st_mode & 07777),
                             [&](const std::filesystem::path& path) {
                               record.replacing =
                                   Replacement{release, steps.executable.string(), path.string(),
                                               ::getpid(), own_start.value_or(0)};
                               return write_update_record(steps.data_folder, record);
                             });
  if (!beside.ok()) {
    if (record.replacing) forget_replacement(steps.data_folder, true);
    return beside.error();
  }
  remove_started_sign(steps.data_folder);

  // From here on the process waits for the outcome even when its window is closed. It keeps the
  // single-instance claim until the new program takes it over. The program file stays the
  // previous program until the new one has proved itself.
  NewProgramTrial trial;
  auto tried = try_new_program(*beside, steps.arguments, steps.data_folder, steps.sign_limit);
  remove_started_sign(steps.data_folder);
  if (tried.ok()) {
    auto placed = move_into_place(*beside, steps.executable);
    remove_beside(*beside);
    // The new program settled the rest of the record itself.
    forget_replacement(steps.data_folder, false);
    if (!placed.ok()) {
      // It runs, from its hidden folder; the previous program stays the one that starts.
      return placed;
    }
    if (steps.end_process) steps.end_process();
    return success();
  }

  const UpdateFailure failure{release.version, tried.error().text()};
  remove_beside(*beside);
  note_failure(steps.data_folder, release, failure);
  if (steps.before_exit) steps.before_exit();
  auto started = steps.exec(steps.executable, steps.arguments);
  if (!started.ok()) {
    // The caller reports it, so the next start must not.
    UpdateRecord reported = read_update_record(steps.data_folder);
    std::erase(reported.unreported, failure);
    static_cast<void>(write_update_record(steps.data_folder, reported));
    return Error(failure.reason + "; " + started.error().text());
  }
  return Error(failure.reason);
}

}  // namespace kelvo
