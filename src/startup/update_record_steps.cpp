#include "startup/update_record_steps.h"

#include <unistd.h>

#include "platform/folders.h"
#include "updater/previous_update.h"

namespace kelvo {

void add_update_record_steps(StartupSteps& steps, const ShellConfig& config) {
  const auto folder = local_data_dir(config.identifier);
  if (!folder) return;
  steps.settle_previous_update = [folder = *folder, version = config.package.version.to_string()] {
    return settle_previous_update(folder, version, ::getpid());
  };
  steps.release_refused = [folder = *folder](const Release& release) {
    return read_update_record(folder).refuses(release_id(release));
  };
}

}  // namespace kelvo
