#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "folders/folders.h"
#include "log/append_log.h"
#include "log/log_line.h"

namespace kelvo {

void append_log_in(const std::filesystem::path& folder, std::string_view message,
                   std::chrono::system_clock::time_point now) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  // The log may hold error texts about this user's setup: readable by the user only.
  const auto path = folder / kLogFileName;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;

  // One write per line: with O_APPEND the kernel places it whole at the end, so lines of
  // concurrent writers, threads or processes, never interleave.
  const std::string line = log_line(log_time_stamp(now), message);
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

void append_log(std::string_view app_id, std::string_view message) {
  auto folder = local_data_dir(app_id);
  if (!folder) return;
  append_log_in(*folder, message, std::chrono::system_clock::now());
}

}  // namespace kelvo
