/*
 * Stamps JSON records with their time, keeps them in memory and, if a file was named, appends each
 * to it as a line. One mutex guards both, since server threads add records while another may be
 * reading them.
 */
#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvo::devhub {
namespace {

std::string iso_time(std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  // gmtime would share one static result between threads, and this runs outside the lock.
  gmtime_r(&seconds, &utc);
  char text[64];
  // For example, 1500 ms after the epoch gives 1970-01-01T00:00:01.500Z.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

}  // namespace

Result<std::unique_ptr<RequestLog>> RequestLog::open(const std::filesystem::path& file) {
  std::unique_ptr<RequestLog> log(new RequestLog());
  if (!file.empty()) {
    // Append mode keeps the records of earlier runs.
    log->file_.open(file, std::ios::binary | std::ios::app);
    if (!log->file_) return Error("cannot write the record file " + file.string());
  }
  return log;
}

void RequestLog::add(nlohmann::json record) {
  // Taken before the lock, so records from two threads may be stored slightly out of time order.
  const auto now = std::chrono::system_clock::now();
  record["time"] = iso_time(now);
  record["ms"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::lock_guard lock(mutex_);
  if (file_.is_open()) {
    // Tests read the file while we run, so each line must be complete on its own.
    file_ << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    file_.flush();
  }
  records_.push_back(std::move(record));
}

nlohmann::json RequestLog::all() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can serialise it without holding up add().
  return nlohmann::json(records_);
}

}  // namespace kelvo::devhub
