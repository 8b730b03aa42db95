#include "updater/previous_update.h"

#include "updater/new_program_trial.h"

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
      record.refuse(*record.installing);
    }
    record.installing.reset();
  }
  settled.record = std::move(record);
  return settled;
}

std::vector<UpdateFailure> settle_previous_update(const std::filesystem::path& folder,
                                                  std::string_view own_version, pid_t own_pid) {
  const UpdateRecord record = read_update_record(folder);
  // Given even by a release of the wrong version: it runs, so it is kept, and it reports itself.
  if (record.installing) static_cast<void>(give_started_sign(folder, own_pid));
  SettledStart settled = settle_start(record, own_version);
  if (settled.record != record) static_cast<void>(write_update_record(folder, settled.record));
  return std::move(settled.failures);
}

}  // namespace kelvo
