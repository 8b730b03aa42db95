#pragma once
// Every request the dev hub sees, and every report a page sends, as JSON records that tests read.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/result.h"

namespace kelvo::devhub {

class RequestLog {
 public:
  // An empty path keeps the records in memory only.
  static Result<std::unique_ptr<RequestLog>> open(const std::filesystem::path& file);

  // Adds the receive time (ISO 8601 UTC with milliseconds, and ms since the epoch) and stores it.
  void add(nlohmann::json record);
  nlohmann::json all() const;

 private:
  RequestLog() = default;
  mutable std::mutex mutex_;
  std::ofstream file_;
  std::vector<nlohmann::json> records_;
};

}  // namespace kelvo::devhub
