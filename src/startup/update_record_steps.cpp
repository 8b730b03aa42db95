#include "startup/update_record_steps.h"

#include <utility>

#include "platform/folders.h"
#include "updater/previous_update.h"

namespace kelvo {

void add_update_record_steps(UpdaterSteps& steps, const ShellConfig& config,
                             std::function<void(const std::filesystem::path&)> after_hand_over) {
  const auto folder = local_data_dir(config.identifier);
  if (!folder) return;
  steps.settle_previous_update = [folder = *folder, version = config.version_text,
                                  after_hand_over = std::move(after_hand_over)] {
    PreviousUpdate previous = settle_previous_update(folder, version);
    if (previous.handed_over && after_hand_over) after_hand_over(folder);
    return std::move(previous.failures);
  };
  steps.release_refused = [folder = *folder](const Release& release) {
    return read_update_record(folder).refuses(release_id(release));
  };
}

}  // namespace kelvo
