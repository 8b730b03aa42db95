/*
 * Builds the text of one log line from a clock reading and a message.
 */
#include "log/log_line.h"

namespace kelvo {

std::uint64_t log_time_stamp(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Casting a negative count would wrap to a huge number.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string log_line(std::uint64_t time_stamp, std::string_view message) {
  std::string line = std::to_string(time_stamp);
  // The 2 covers the space and the line feed.
  line.reserve(line.size() + 2 + message.size());
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

}  // namespace kelvo
