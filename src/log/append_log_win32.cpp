// The log file on Windows, behind the same interface as everywhere else.

#include "log/append_log_win32.h"

#include <windows.h>

#include <climits>
#include <string>
#include <system_error>

#include "folders/folders.h"
#include "log/append_log.h"
#include "log/log_line.h"

namespace kelvo {

std::uint64_t log_time_stamp_from_file_time(std::uint64_t file_time) {
  return file_time < kFileTimeAt1970 ? 0 : (file_time - kFileTimeAt1970) / 10000000ULL;
}

std::uint64_t system_file_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

void append_log_at(const std::filesystem::path& folder, std::string_view message,
                   std::uint64_t file_time) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  const std::filesystem::path path = folder / std::filesystem::path(kLogFileName);
  // Append-only access puts every write at the end of the file, also with other writers; the
  // sharing lets a viewer (or a second writer) keep the file open meanwhile.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = log_line(log_time_stamp_from_file_time(file_time), message);
  if (line.size() <= static_cast<std::size_t>(MAXDWORD)) {
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  CloseHandle(file);
}

void append_log_in(const std::filesystem::path& folder, std::string_view message,
                   std::chrono::system_clock::time_point now) {
  const auto units =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
          now.time_since_epoch())
          .count();
  const std::int64_t since_1601 = units + static_cast<std::int64_t>(kFileTimeAt1970);
  append_log_at(folder, message, since_1601 < 0 ? 0 : static_cast<std::uint64_t>(since_1601));
}

void append_log(std::string_view app_id, std::string_view message) {
  auto folder = local_data_dir(app_id);
  if (!folder) return;
  append_log_at(*folder, message, system_file_time());
}

}  // namespace kelvo
