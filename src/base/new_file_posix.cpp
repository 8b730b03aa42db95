/*
 * Makes, writes, syncs and closes new files through POSIX calls, and renames a finished file over
 * another. The methods share handle_, which is a descriptor while the file is open and -1
 * afterwards; those that use it check it first. Failures come back as an Error with the path and
 * the system's message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/new_file.h"

namespace kelvo {
namespace {

// The code is an argument, not read from errno here, because building the text could change errno.
Error os_error(std::string_view what, const std::filesystem::path& path, int code) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(code));
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes the call fail when the name exists, even as a dangling link. Mode 0600 holds
    // until set_permissions() changes it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error("could not create", path, errno);
  return NewFile(path, fd);
}

void NewFile::release() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (handle_ < 0) return Error("could not write " + path_.string() + ": the file is closed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked: if it takes 4096 of 10000, the next round starts at
    // offset 4096 with 5904 left.
    const ssize_t n =
        ::write(static_cast<int>(handle_), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk; going round again could loop
    // forever.
    if (n <= 0) return os_error("could not write", path_, n < 0 ? errno : ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  return success();
}

Result<void> NewFile::set_permissions(std::filesystem::perms permissions) {
  if (handle_ < 0) return Error("could not chmod " + path_.string() + ": the file is closed");
  if (::fchmod(static_cast<int>(handle_),
               static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0)
    return os_error("could not chmod", path_, errno);
  return success();
}

Result<void> NewFile::sync_and_close() {
  if (handle_ >= 0 && ::fsync(static_cast<int>(handle_)) != 0) {
    // Saved first, because the close in release() can overwrite errno.
    const int code = errno;
    release();
    return os_error("could not sync", path_, code);
  }
  return close();
}

Result<void> NewFile::close() {
  if (handle_ < 0) return success();
  // handle_ becomes -1 before the result is known, so the destructor does not close the same
  // number again after a failure; the system may have given it to another file by then.
  const int result = ::close(static_cast<int>(std::exchange(handle_, -1)));
  if (result != 0) return os_error("could not write", path_, errno);
  return success();
}

Result<void> move_into_place(const std::filesystem::path& replacement,
                             const std::filesystem::path& target) {
  if (::rename(replacement.c_str(), target.c_str()) != 0)
    return os_error("could not replace", target, errno);
  // The rename is durable once the folder's entry is.
  const int folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return success();
}

Result<bool> create_new_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return os_error("could not create the folder", path, errno);
}

Result<bool> create_new_empty_file(const std::filesystem::path& path) {
  int fd;
  do {
    // The process's mask narrows 0666: with mask 022 the file gets 0644.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  return os_error("could not create", path, errno);
}

}  // namespace kelvo
