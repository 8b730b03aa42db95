#pragma once
// The bytes of one log line, the same on every system.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// Whole seconds since 1970, truncated; 0 for a clock before 1970.
std::uint64_t log_time_stamp(std::chrono::system_clock::time_point now);

// "<time stamp> <message>\n".
std::string log_line(std::uint64_t time_stamp, std::string_view message);

}  // namespace kelvo
