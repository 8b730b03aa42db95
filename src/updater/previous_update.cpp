/*
 * Settles the stored update record: one function works out the failures to report and the cleared
 * record without touching the disk, the other reads the record and writes it back only when it
 * changed.
 */
#include "updater/previous_update.h"

namespace kelvo {

SettledStart settle_start(UpdateRecord record, std::string_view own_version) {
  SettledStart settled;
  settled.failures = std::move(record.unreported);
  record.unreported.clear();
  if (record.installing) {
    if (record.installing->version != own_version) {
      settled.failures.push_back(
          {record.installing->version,
           "the installed program reports version " + std::string(own_version)});
      // Must come before the reset below, which destroys the release passed here.
      record.refuse(*record.installing);
    }
    record.installing.reset();
  }
  settled.record = std::move(record);
  return settled;
}

PreviousUpdate settle_previous_update(const std::filesystem::path& folder,
                                      std::string_view own_version) {
  const UpdateRecord record = read_update_record(folder);
  SettledStart settled = settle_start(record, own_version);
  if (settled.record != record) static_cast<void>(write_update_record(folder, settled.record));
  // `record` is still as it was read, because settle_start worked on a copy; the settled record no
  // longer shows that a release was being installed.
  return {record.installing.has_value(), std::move(settled.failures)};
}

}  // namespace kelvo
