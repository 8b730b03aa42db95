// The program's updater on Windows: a release goes to its installer, which replaces the program
// after this process has ended and starts it again itself.

#include "folders/folders.h"
#include "startup/program_updater.h"
#include "startup/update_record_steps.h"
#include "updater/installer_start_win32.h"
#include "updater/windows_hand_off.h"

namespace kelvo {

// No program runs on trial on Windows (updater/new_program_trial_win32.cpp).
UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit, bool /*on_trial*/) {
  return [config, before_exit] {
    UpdaterSteps steps;
    steps.create_updater = update_check_from_config(config);
    steps.download_and_install = [config, before_exit](const Release& release,
                                                       const DownloadChunkCallback& on_chunk,
                                                       const DownloadFinishCallback& on_finish) {
      auto hand_off = current_windows_hand_off(config->product_name, before_exit);
      if (!hand_off.ok()) return Result<void>(hand_off.error());
      hand_off->record_folder = local_data_dir(config->identifier);
      return download_and_install(release, *hand_off, on_chunk, on_finish);
    };
    add_update_record_steps(steps, *config);
    return steps;
  };
}

}  // namespace kelvo
