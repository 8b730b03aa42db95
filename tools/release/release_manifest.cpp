/*
 * Turns release data into the JSON text of a manifest, and a time point into the UTC timestamp it
 * carries. It uses ordered_json because plain json would sort the members by name.
 */
#include "release_manifest.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace kelvo {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string manifest_json(const ReleaseManifest& manifest) {
  // Starts as an object so that an empty platform list is written as {} and not null.
  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& platform : manifest.platforms) {
    // A repeated key overwrites the earlier entry, so keys must be unique in the input.
    platforms[platform.key] = {{"signature", platform.signature}, {"url", platform.url}};
  }
  const nlohmann::ordered_json json = {{"version", manifest.version},
                                       {"notes", manifest.notes},
                                       {"pub_date", manifest.pub_date},
                                       {"platforms", platforms}};
  return json.dump(2) + "\n";
}

}  // namespace kelvo
