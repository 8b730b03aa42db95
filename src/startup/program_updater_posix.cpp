#include <unistd.h>

#include <utility>

#include "folders/folders.h"
#include "startup/program_updater.h"
#include "startup/update_record_steps.h"
#include "updater/deb_hand_off.h"
#include "updater/download_and_install.h"
#include "updater/install_route.h"
#include "updater/new_program_trial.h"
#include "updater/self_replace.h"

namespace kelvo {
namespace {

// The running program's file and arguments are read before the download, while the file is
// still the one this process was started from.
class HandOff {
 public:
  HandOff(std::shared_ptr<const ShellConfig> config, std::function<void()> before_exit)
      : config_(std::move(config)), before_exit_(std::move(before_exit)) {}

  Result<void> download_and_install(const Release& release, const DownloadChunkCallback& on_chunk,
                                    const DownloadFinishCallback& on_finish) {
    const auto data_folder = local_data_dir(config_->identifier);
    if (!data_folder) return Error("the local data folder is unknown");
    auto target = current_install_target(config_->product_name, *data_folder, before_exit_);
    if (!target.ok()) return target.error();
    target_ = std::move(target).value();
    if (install_route(config_->bundle_type) == InstallRoute::DebPackage) {
      auto deb = current_deb_hand_off(config_->product_name, *data_folder);
      if (!deb.ok()) return deb.error();
      return download_and_install_deb(release, *deb, on_chunk, on_finish);
    }
    return kelvo::download_and_install(release, *target_, on_chunk, on_finish);
  }

  Result<void> restart() const {
    if (!target_) return Error("the running program is unknown");
    const SelfReplaceSteps& steps = target_->self_replace;
    if (steps.before_exit) steps.before_exit();
    return steps.exec(steps.executable, steps.arguments);
  }

 private:
  std::shared_ptr<const ShellConfig> config_;
  std::function<void()> before_exit_;
  std::optional<InstallTarget> target_;
};

}  // namespace

void repair_interrupted_update(const ShellConfig& config, std::FILE* errors) {
  const auto data_folder = local_data_dir(config.identifier);
  if (!data_folder) return;
  auto steps = current_process_steps(*data_folder, nullptr);
  auto repaired = steps.ok() ? repair_interrupted_replacement(*steps) : Result<void>(steps.error());
  if (!repaired.ok())
    std::fprintf(errors, "Update: the interrupted update could not be repaired: %s\n",
                 repaired.error().text().c_str());
}

UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit, bool on_trial) {
  return [config, before_exit, on_trial] {
    UpdaterSteps steps;
    if (!on_trial) steps.create_updater = update_check_from_config(config);
    steps.check_installable = [config] {
      return check_install_route_here(install_route(config->bundle_type));
    };
    auto hand_off = std::make_shared<HandOff>(config, before_exit);
    steps.download_and_install = [hand_off](const Release& release,
                                            const DownloadChunkCallback& on_chunk,
                                            const DownloadFinishCallback& on_finish) {
      return hand_off->download_and_install(release, on_chunk, on_finish);
    };
    steps.restart = [hand_off] { return hand_off->restart(); };
    // The new program's sign ends the trial that the previous one may be waiting on; given even
    // by a release of the wrong version: it runs, so it is kept, and it reports itself.
    add_update_record_steps(steps, *config, [](const std::filesystem::path& folder) {
      static_cast<void>(give_started_sign(folder, ::getpid()));
    });
    return steps;
  };
}

}  // namespace kelvo
