#pragma once
// What the program remembers between starts about the releases it handed over to: the one being
// installed (until a start has seen what runs afterwards), the ones that failed once handed over
// (never installed again automatically), and failures a start has yet to report. One small JSON
// file in the local data folder, replaced in one step; a damaged or foreign file reads as empty.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/release.h"

namespace kelvo {

inline constexpr std::string_view kUpdateRecordFileName = "kelvo-hub-update.json";
// Enough for every release a user could meet; older entries make way.
inline constexpr std::size_t kRefusedReleasesKept = 16;

// One release: its version and a digest of its signature, which names the signed bytes.
struct ReleaseId {
  std::string version;
  std::string signature_digest;  // BLAKE2b-256 of the signature text, lower-case hex
  bool operator==(const ReleaseId&) const = default;
};

ReleaseId release_id(const Release& release);

// A failed update as the log reports it: "Update {version}: {reason}".
struct UpdateFailure {
  std::string version;
  std::string reason;
  bool operator==(const UpdateFailure&) const = default;
};

// A self-replacement that has begun: the release, the program's file, the new program beside it
// (tried from there), and the process that tries it (its id and start time in clock ticks since
// boot, which tell whether it still runs). Noted before the new program is written, gone once the
// trial's outcome is carried out; a start that finds it left behind repairs it.
struct Replacement {
  ReleaseId release;
  std::string executable;
  std::string new_program;
  long long trial_process = 0;
  unsigned long long trial_process_start = 0;
  bool operator==(const Replacement&) const = default;
};

struct UpdateRecord {
  std::optional<ReleaseId> installing;
  std::optional<Replacement> replacing;
  std::vector<ReleaseId> refused;  // oldest first
  std::vector<UpdateFailure> unreported;

  bool refuses(const ReleaseId& release) const;
  // Adds the release unless it is there; the oldest entries go beyond kRefusedReleasesKept.
  void refuse(const ReleaseId& release);
  bool operator==(const UpdateRecord&) const = default;
};

std::string format_update_record(const UpdateRecord& record);
// Whatever cannot be read, from a foreign file to one bad entry, is left out.
UpdateRecord parse_update_record(std::string_view text);

// The record in `folder`; empty when there is none or it cannot be read.
UpdateRecord read_update_record(const std::filesystem::path& folder);
Result<void> write_update_record(const std::filesystem::path& folder, const UpdateRecord& record);

}  // namespace kelvo
