#pragma once
// The release manifest (latest.json) that the update check reads.

#include <chrono>
#include <string>
#include <vector>

namespace kelvo {

struct ManifestPlatform {
  std::string key;        // e.g. "linux-x86_64"
  std::string url;        // where the release file is published
  std::string signature;  // base64 of the whole .minisig file
};

struct ReleaseManifest {
  std::string version;
  std::string notes;
  std::string pub_date;  // RFC 3339, UTC
  std::vector<ManifestPlatform> platforms;
};

// "YYYY-MM-DDTHH:MM:SSZ"
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// Pretty-printed JSON, members in the order version, notes, pub_date, platforms.
std::string manifest_json(const ReleaseManifest& manifest);

}  // namespace kelvo
