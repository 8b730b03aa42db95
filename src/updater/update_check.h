#pragma once
// The updater: asks the configured endpoints for the release manifest and decides whether it
// names a newer release for this program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/semver.h"
#include "net/http_client.h"
#include "updater/release.h"
#include "updater/updater_settings.h"

namespace kelvo {

// A manifest is a few kilobytes; a longer answer is refused rather than held in memory.
inline constexpr std::uint64_t kManifestSizeLimit = std::uint64_t{1} << 20;

// The processor this program was built for: "x86", "x86_64", "arm" or "aarch64".
std::string_view build_arch();

struct UpdaterOptions {
  SemVer current_version;
  std::chrono::milliseconds request_timeout{30000};  // each manifest request as a whole
  std::string target;                                // operating system name of the platform keys
  std::string arch;                                  // processor name of the platform keys
  std::string bundle_type;  // packaging kind; empty when the build has none
  std::string extra_trusted_cert_pem;
  Headers headers;  // extra request headers
  // The build's ceiling on the size of a release, handed on with every release found.
  std::optional<std::uint64_t> release_size_limit;
  // The manifest requests' connections stay open for the run's next request to the same host.
  std::shared_ptr<ConnectionShare> connections;
};

// Platform keys in the order they are tried: target-arch-bundle (only with a bundle type), then
// target-arch.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view bundle_type);

// Fills the {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} placeholders, in their
// percent-encoded forms first (a path) and then as written (a query).
std::string fill_endpoint_placeholders(std::string url, const SemVer& current_version,
                                       std::string_view target, std::string_view arch,
                                       std::string_view bundle_type);

class Updater {
 public:
  // Fails when no endpoint is set, when the running executable's path cannot be read and when
  // that path has no parent folder.
  static Result<Updater> create(UpdaterSettings settings, UpdaterOptions options);
  static Result<Updater> create(UpdaterSettings settings, UpdaterOptions options,
                                const std::filesystem::path& executable);

  // A failure, no newer release (none), or the newer release.
  Result<std::optional<Release>> check() const;

  const std::filesystem::path& extract_path() const { return extract_path_; }

 private:
  Updater(UpdaterSettings settings, UpdaterOptions options, std::filesystem::path extract_path);

  UpdaterSettings settings_;
  UpdaterOptions options_;
  std::filesystem::path extract_path_;
};

}  // namespace kelvo
