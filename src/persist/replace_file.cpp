/*
 * Writes the text to a temporary file, syncs it and renames it over the target, so a reader sees
 * either the old or the new content. A failure after the temporary file exists removes it and
 * leaves the old file in place.
 */
#include "persist/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace kelvo {
namespace {

std::string os_error(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& file, std::string_view text) {
  const auto folder = file.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Error("could not create " + folder.string() + ": " + error.message());

  // In the same folder, because rename cannot cross file systems.
  std::string temp = (folder / (file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error(os_error("could not create a file in", folder, errno));
  // The caller passes errno in, since close and unlink may change it.
  auto fail = [&](const char* what, int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Error(os_error(what, temp, code));
  };
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a full disk; retrying could loop forever.
    if (n <= 0) return fail("could not write", n < 0 ? errno : ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file for its owner only.
  if (::fchmod(fd, 0644) != 0) return fail("could not set the mode of", errno);
  if (::fsync(fd) != 0) return fail("could not sync", errno);
  // Not through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Error(os_error("could not close", temp, code));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Error(os_error("could not replace", file, code));
  }
  return success();
}

}  // namespace kelvo
