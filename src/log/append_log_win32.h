#pragma once
// The Windows side of the log file: the system clock's 100 ns units since 1601 and the file
// opened for appending only, shared with readers, writers and deleters.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kelvo {

// 100 ns units from 1601-01-01 to 1970-01-01.
inline constexpr std::uint64_t kFileTimeAt1970 = 116444736000000000ULL;

// Whole seconds since 1970 for a system time in 100 ns units since 1601; 0 before 1970.
std::uint64_t log_time_stamp_from_file_time(std::uint64_t file_time);

// The system clock at its finest resolution, in 100 ns units since 1601.
std::uint64_t system_file_time();

// One line into `folder`/kelvo-hub.log stamped from `file_time`; every failure is silent.
void append_log_at(const std::filesystem::path& folder, std::string_view message,
                   std::uint64_t file_time);

}  // namespace kelvo
