#pragma once
// The program's log file in a local data folder, read the way the tests check it.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "log/append_log.h"

namespace kelvo::testing {

inline std::filesystem::path log_file_in(const std::filesystem::path& folder) {
  return folder / std::filesystem::path(kLogFileName);
}

// The whole log; empty when there is none.
inline std::string read_log(const std::filesystem::path& folder) {
  return read_text(log_file_in(folder));
}

// Each line without its time stamp (the text up to the first space).
inline std::vector<std::string> log_messages(const std::filesystem::path& folder) {
  std::istringstream log(read_log(folder));
  std::vector<std::string> messages;
  for (std::string line; std::getline(log, line);)
    messages.push_back(line.substr(line.find(' ') + 1));
  return messages;
}

}  // namespace kelvo::testing
