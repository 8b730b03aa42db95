#include "updater/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_descriptor.h"
#include "base/new_file.h"
#include "base/own_arguments.h"
#include "base/replace_file.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

// The last system call's error as "<what> <path>: <reason>".
std::string file_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// A copy for file systems without hard links: a new file with the same bytes and mode.
Result<void> copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
  if (error) return Error("could not copy " + from.string() + ": " + error.message());
  FileDescriptor fd(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    const Error failed(file_error("could not sync", to));
    ::unlink(to.c_str());
    return failed;
  }
  return success();
}

// The previous program, kept beside the executable under a hidden name until the new one has
// proved itself: a second name for the same file where the file system allows it.
Result<std::filesystem::path> keep_previous(const std::filesystem::path& executable) {
  const std::string stem = "." + executable.filename().string() + ".previous-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = executable.parent_path() / (stem + UpdaterTempFolder::random_suffix());
    if (::link(executable.c_str(), path.c_str()) == 0) return path;
    if (errno == EEXIST) continue;
    auto copied = copy_program(executable, path);
    if (!copied.ok()) return copied.error();
    return path;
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
  record.refuse(release);
  if (unreported) record.unreported.push_back(*unreported);
  static_cast<void>(write_update_record(folder, record));
}

}  // namespace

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
  auto previous = keep_previous(steps.executable);
  if (!previous.ok()) return previous.error();
  if (auto placed = replace_file(steps.executable, new_program,
                                 static_cast<std::filesystem::perms>(old_status.st_mode & 07777));
      !placed.ok()) {
    ::unlink(previous->c_str());
    return placed;
  }
  // The new program finds this at its loading page: it gives its sign and checks its version.
  UpdateRecord record = read_update_record(steps.data_folder);
  record.installing = release;
  if (auto noted = write_update_record(steps.data_folder, record); !noted.ok()) {
    auto restored = move_into_place(*previous, steps.executable);
    return restored.ok() ? noted : Error(noted.error().text() + "; " + restored.error().text());
  }
  remove_started_sign(steps.data_folder);

  // From here on the process waits for the outcome even when its window is closed.
  NewProgramTrial trial;
  if (steps.before_exit) steps.before_exit();
  auto tried =
      try_new_program(steps.executable, steps.arguments, steps.data_folder, steps.sign_limit);
  remove_started_sign(steps.data_folder);
  if (tried.ok()) {
    std::error_code ignored;
    std::filesystem::remove(*previous, ignored);
    if (steps.end_process) steps.end_process();
    return success();
  }

  const UpdateFailure failure{release.version, tried.error().text()};
  if (auto restored = move_into_place(*previous, steps.executable); !restored.ok()) {
    // The failed program stays where it is; this process, the previous program, carries on.
    note_failure(steps.data_folder, release, std::nullopt);
    return Error(failure.reason + "; " + restored.error().text());
  }
  note_failure(steps.data_folder, release, failure);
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
