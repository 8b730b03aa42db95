#include "updater/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_descriptor.h"
#include "base/own_arguments.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

std::string os_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes,
                       const std::filesystem::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(os_error("could not write", path));
    written += static_cast<std::size_t>(n);
  }
  return success();
}

// A new file beside the executable holding the bytes, durable and with the given mode. Removed
// again when any step fails.
Result<std::filesystem::path> write_beside(const std::filesystem::path& executable,
                                           std::span<const std::uint8_t> bytes, mode_t mode) {
  const auto folder = executable.parent_path();
  const std::string stem = "." + executable.filename().string() + ".update-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = folder / (stem + UpdaterTempFolder::random_suffix());
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (fd.get() < 0 && errno == EEXIST) continue;
    if (fd.get() < 0) return Error(os_error("could not create", path));
    Result<void> done = write_all(fd.get(), bytes, path);
    if (done.ok() && ::fchmod(fd.get(), mode) != 0) done = Error(os_error("could not chmod", path));
    if (done.ok() && ::fsync(fd.get()) != 0) done = Error(os_error("could not sync", path));
    if (fd.close_now() != 0 && done.ok()) done = Error(os_error("could not write", path));
    if (!done.ok()) {
      ::unlink(path.c_str());
      return done.error();
    }
    return path;
  }
  return Error("too many temporary files exist");
}

void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

Result<std::vector<std::uint8_t>> read_all(int fd) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::string("could not read: ") + std::strerror(errno));
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

Result<void> replace_file(const std::filesystem::path& executable,
                          std::span<const std::uint8_t> bytes, mode_t mode) {
  auto written = write_beside(executable, bytes, mode);
  if (!written.ok()) return written.error();
  if (::rename(written->c_str(), executable.c_str()) != 0) {
    const Error error(os_error("could not replace", executable));
    ::unlink(written->c_str());
    return error;
  }
  sync_folder(executable.parent_path());
  return success();
}

// Descriptors of this process (sockets, lock files, the display connection) must not live on in
// the new program; marked rather than closed, so they stay usable if the start fails.
void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const auto folder = std::filesystem::path("/proc/self/fd");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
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
  return Error(os_error("could not start", program));
}

}  // namespace

Result<SelfReplaceSteps> current_process_steps(std::function<void()> before_exit) {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error("could not find the running program: " + error.message());
  auto own = own_arguments();
  if (!own.ok()) return own.error();
  std::vector<std::string> arguments = std::move(own).value();
  if (arguments.empty()) arguments.push_back(executable.string());
  return SelfReplaceSteps{std::move(executable), std::move(arguments), std::move(before_exit),
                          execv_step};
}

Result<void> replace_and_restart(std::span<const std::uint8_t> new_program,
                                 const SelfReplaceSteps& steps) {
  struct stat old_status {};
  if (::stat(steps.executable.c_str(), &old_status) != 0) {
    return Error(os_error("could not inspect", steps.executable));
  }
  const mode_t mode = old_status.st_mode & 07777;
  // Kept open so that the old program can be put back if the new one does not start.
  FileDescriptor old_program(::open(steps.executable.c_str(), O_RDONLY | O_CLOEXEC));
  if (old_program.get() < 0) return Error(os_error("could not open", steps.executable));

  auto replaced = replace_file(steps.executable, new_program, mode);
  if (!replaced.ok()) return replaced;

  if (steps.before_exit) steps.before_exit();
  auto started = steps.exec(steps.executable, steps.arguments);
  if (started.ok()) return started;

  auto old_bytes = read_all(old_program.get());
  if (!old_bytes.ok()) return Error(started.error().text() + "; " + old_bytes.error().text());
  auto restored = replace_file(steps.executable, *old_bytes, mode);
  if (!restored.ok()) return Error(started.error().text() + "; " + restored.error().text());
  return started;
}

}  // namespace kelvo
