#include "base/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/file_descriptor.h"

namespace kelvo {
namespace {

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes,
                       const std::filesystem::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(file_error("could not write", path));
    written += static_cast<std::size_t>(n);
  }
  return success();
}

void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::string file_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

Result<void> replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                          mode_t mode) {
  const auto folder = file.parent_path();
  // Hidden, and unique by mkostemp's own choice of name.
  std::string temp = (folder / ("." + file.filename().string() + ".new-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error(file_error("could not create a file in", folder));
  Result<void> done = write_all(fd.get(), bytes, temp);
  if (done.ok() && ::fchmod(fd.get(), mode) != 0) done = Error(file_error("could not chmod", temp));
  if (done.ok() && ::fsync(fd.get()) != 0) done = Error(file_error("could not sync", temp));
  if (fd.close_now() != 0 && done.ok()) done = Error(file_error("could not write", temp));
  if (done.ok() && ::rename(temp.c_str(), file.c_str()) != 0)
    done = Error(file_error("could not replace", file));
  if (!done.ok()) {
    ::unlink(temp.c_str());
    return done;
  }
  sync_folder(folder);
  return success();
}

Result<void> replace_file(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  return replace_file(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

Result<void> replace_file_creating_folder(const std::filesystem::path& file, std::string_view text,
                                          mode_t mode) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return Error("could not create " + file.parent_path().string() + ": " + error.message());
  return replace_file(file, text, mode);
}

}  // namespace kelvo
