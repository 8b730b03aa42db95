/*
 * Turns an UpdateRecord into JSON text and back, and keeps that text in one file of a given
 * folder. Writing goes from write_update_record through format_update_record to replace_file;
 * reading goes from read_update_record, which limits how much it takes in, to parse_update_record.
 * Reading reports no error: a part that does not fit is dropped while the rest still counts, so
 * the caller gets a record that may be partly or wholly empty. Releases are compared by the
 * ReleaseId that release_id derives, both in refuses and in refuse.
 */
#include "updater/update_record.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>

#include "base/replace_file.h"

namespace kelvo {
namespace {

using nlohmann::json;

// Marks the file as ours; anything else found under the name is foreign.
constexpr std::string_view kFormat = "kelvo-hub update record 1";
// A record holds a few entries; a file far larger is not one.
constexpr std::size_t kLargestRecord = 64 * 1024;

std::optional<std::string> text_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Both members must be strings, because half an identity could never equal one made by release_id.
std::optional<ReleaseId> release_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto version = text_member(value, "version");
  auto digest = text_member(value, "signature");
  if (!version || !digest) return std::nullopt;
  return ReleaseId{std::move(*version), std::move(*digest)};
}

json release_json(const ReleaseId& release) {
  return json{{"version", release.version}, {"signature", release.signature_digest}};
}

std::optional<Replacement> replacement_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  // An absent "release" becomes a JSON null here, which release_from turns down like any other
  // value that is no object.
  auto release = release_from(value.value("release", json()));
  auto executable = text_member(value, "program");
  auto new_program = text_member(value, "new_program");
  const auto process = value.find("process");
  const auto start = value.find("process_start");
  // One bad member discards the whole replacement, since a repair needs all five together. The
  // process id may be any integer, but the start time must be unsigned: 8123 passes, -1 does not.
  if (!release || !executable || !new_program || process == value.end() ||
      !process->is_number_integer() || start == value.end() || !start->is_number_unsigned())
    return std::nullopt;
  return Replacement{std::move(*release), std::move(*executable), std::move(*new_program),
                     process->get<long long>(), start->get<unsigned long long>()};
}

}  // namespace

ReleaseId release_id(const Release& release) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  // The null key of length 0 selects the unkeyed hash, so the same signature text gives the same
  // digest on every machine and in every run.
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(release.signature.data()),
                     release.signature.size(), nullptr, 0);
  // Two hex digits per byte plus the terminating zero that sodium_bin2hex writes: 32 bytes need 65
  // characters, and the string built from them has 64.
  std::array<char, crypto_generichash_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return ReleaseId{release.version, std::string(hex.data())};
}

bool UpdateRecord::refuses(const ReleaseId& release) const {
  return std::find(refused.begin(), refused.end(), release) != refused.end();
}

void UpdateRecord::refuse(const ReleaseId& release) {
  // A release already listed keeps its old place, so refusing it again does not make it newer when
  // entries are dropped.
  if (refuses(release)) return;
  refused.push_back(release);
  // New entries go to the back, so the surplus is cut from the front: with 16 kept, a 17th entry
  // removes the first one.
  if (refused.size() > kRefusedReleasesKept)
    refused.erase(refused.begin(), refused.begin() + static_cast<std::ptrdiff_t>(
                                                         refused.size() - kRefusedReleasesKept));
}

std::string format_update_record(const UpdateRecord& record) {
  json file = json::object();
  file["format"] = kFormat;
  // An empty optional is written as no member at all, which parse_update_record reads back as
  // none.
  if (record.installing) file["installing"] = release_json(*record.installing);
  if (record.replacing) {
    const Replacement& replacing = *record.replacing;
    file["replacing"] = json{{"release", release_json(replacing.release)},
                             {"program", replacing.executable},
                             {"new_program", replacing.new_program},
                             {"process", replacing.trial_process},
                             {"process_start", replacing.trial_process_start}};
  }
  json refused = json::array();
  for (const auto& release : record.refused) refused.push_back(release_json(release));
  file["refused"] = std::move(refused);
  json unreported = json::array();
  // Reported by the next start that gets to its loading page; a few are plenty until then.
  const std::size_t skipped =
      record.unreported.size() - std::min(record.unreported.size(), kRefusedReleasesKept);
  // The newest failures are the ones written: 20 of them give skipped = 4 and keep the last 16,
  // while 5 give skipped = 0. Taking the minimum first keeps the unsigned subtraction from
  // wrapping below zero.
  for (const auto& failure : std::span(record.unreported).subspan(skipped))
    unreported.push_back(json{{"version", failure.version}, {"reason", failure.reason}});
  file["unreported"] = std::move(unreported);
  // Text that is not valid UTF-8, possible in a path or a reason, gets replacement characters; the
  // default handler would throw and the record would not be written.
  return file.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

UpdateRecord parse_update_record(std::string_view text) {
  UpdateRecord record;
  if (text.size() > kLargestRecord) return record;
  // With exceptions turned off, malformed text yields a discarded value, which is no object and so
  // ends in the empty record below.
  const json file = json::parse(text, nullptr, false);
  // A missing or non-string "format" gives no text, and that never equals kFormat.
  if (!file.is_object() || text_member(file, "format") != kFormat) return record;
  if (const auto installing = file.find("installing"); installing != file.end())
    record.installing = release_from(*installing);
  if (const auto replacing = file.find("replacing"); replacing != file.end())
    record.replacing = replacement_from(*replacing);
  if (const auto refused = file.find("refused"); refused != file.end() && refused->is_array()) {
    // Going through refuse instead of push_back applies its rules to the file's content too:
    // duplicates collapse, and of 20 different entries the last 16 stay, in their order.
    for (const auto& entry : *refused)
      if (auto release = release_from(entry)) record.refuse(*release);
  }
  const auto unreported = file.find("unreported");
  if (unreported != file.end() && unreported->is_array()) {
    for (const auto& entry : *unreported) {
      if (!entry.is_object()) continue;
      auto version = text_member(entry, "version");
      auto reason = text_member(entry, "reason");
      if (version && reason) record.unreported.push_back({std::move(*version), std::move(*reason)});
    }
  }
  return record;
}

UpdateRecord read_update_record(const std::filesystem::path& folder) {
  std::ifstream in(folder / kUpdateRecordFileName, std::ios::binary);
  if (!in) return {};
  // One byte beyond the limit is enough to tell an oversized file: 65537 bytes read make
  // parse_update_record return an empty record, without loading the rest.
  std::string text(kLargestRecord + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets the eof and fail bits, which is the normal case for a small file,
  // so only bad counts as a read error. The resize then drops the unused zero bytes.
  if (in.bad()) return {};
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_update_record(text);
}

Result<void> write_update_record(const std::filesystem::path& folder, const UpdateRecord& record) {
  std::error_code error;
  // A folder that already exists is no error here, so repeated writes pass straight on to the
  // replacement.
  std::filesystem::create_directories(folder, error);
  if (error) return Error("could not create " + folder.string() + ": " + error.message());
  return replace_file(folder / kUpdateRecordFileName, format_update_record(record), kOwnerOnly);
}

}  // namespace kelvo
