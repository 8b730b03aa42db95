#pragma once
// The release manifest: an object (or a six-element array) naming the newest release and where
// each platform's file and signature are.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"

namespace kelvo {

struct ManifestPlatform {
  std::string url;  // serialized absolute URL
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // an RFC 3339 date-time
  // Map form when present; otherwise the single-entry form with url and signature.
  std::optional<std::map<std::string, ManifestPlatform>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Array form order: version, notes, pub_date, platforms, url, signature.
Result<ReleaseManifest> read_release_manifest(const nlohmann::json& value);

bool is_rfc3339_date_time(std::string_view text);

}  // namespace kelvo
