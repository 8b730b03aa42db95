#include "startup/update_record_steps.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "folders/folders.h"
#include "updater/previous_update.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {

void add_update_record_steps(UpdaterSteps& steps, const ShellConfig& config,
                             std::function<void(const std::filesystem::path&)> after_hand_over) {
  const auto folder = local_data_dir(config.identifier);
  if (!folder) return;
  // Set by the first run's settling, taken by the first start-up that completes.
  auto handed_over = std::make_shared<std::atomic<bool>>(false);
  auto leftovers_cleared = std::make_shared<std::once_flag>();
  steps.settle_previous_update = [folder = *folder, version = config.version_text, handed_over,
                                  product = config.product_name, leftovers_cleared] {
    // The installer of an earlier update ran from its folder after the program had ended, so the
    // folder outlived it; one still in use stays for a later start.
    std::call_once(*leftovers_cleared, [&product] {
      std::error_code error;
      const auto temp = std::filesystem::temp_directory_path(error);
      if (!error) UpdaterTempFolder::remove_leftovers(temp, product);
    });
    PreviousUpdate previous = settle_previous_update(folder, version);
    if (previous.handed_over) handed_over->store(true);
    return std::move(previous.failures);
  };
  steps.start_completed = [folder = *folder, handed_over,
                           after_hand_over = std::move(after_hand_over)] {
    if (handed_over->exchange(false) && after_hand_over) after_hand_over(folder);
  };
  steps.release_refused = [folder = *folder](const Release& release) {
    return read_update_record(folder).refuses(release_id(release));
  };
}

}  // namespace kelvo
