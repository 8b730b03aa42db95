#pragma once
// One time-stamped line in the program's log file, opened and closed for every line.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo {

inline constexpr std::string_view kLogFileName = "kelvo-hub.log";

// Writes "<seconds since 1970> <message>\n" to kelvo-hub.log in the local data folder of the
// application. Every failure loses the line and nothing else; safe from any thread.
void append_log(std::string_view app_id, std::string_view message);

// The same, into `folder`, stamped with `now`; the seam for tests.
void append_log_in(const std::filesystem::path& folder, std::string_view message,
                   std::chrono::system_clock::time_point now);

}  // namespace kelvo
