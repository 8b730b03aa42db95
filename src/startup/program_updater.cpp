#include "startup/program_updater.h"

#include <unistd.h>

#include <utility>

#include "platform/folders.h"
#include "updater/deb_hand_off.h"
#include "updater/download_and_install.h"
#include "updater/install_route.h"
#include "updater/previous_update.h"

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
      auto deb = current_deb_hand_off(config_->product_name);
      if (!deb.ok()) return deb.error();
      return download_and_install_deb(release, *deb, on_chunk, on_finish);
    }
    return kelvo::download_and_install(release, *target_, on_chunk, on_finish);
  }

  Result<void> restart() const {
    if (!target_) return Error("the running program is unknown");
    const SelfReplaceSteps& steps = target_->self_replace;
    // Clean-up has to run before exec, since a successful exec never comes back here.
    if (steps.before_exit) steps.before_exit();
    return steps.exec(steps.executable, steps.arguments);
  }

 private:
  std::shared_ptr<const ShellConfig> config_;
  std::function<void()> before_exit_;
  // Empty until download_and_install has found the running program; restart() refuses to run
  // without it.
  std::optional<InstallTarget> target_;
};

// The update record in the local data folder: what the update before this start left to settle,
// and the releases that failed once handed over. Without the folder there is no record: nothing
// to settle and nothing refused.
void add_update_record_steps(UpdaterSteps& steps, const ShellConfig& config) {
  const auto folder = local_data_dir(config.identifier);
  if (!folder) return;
  steps.settle_previous_update = [folder = *folder, version = config.version_text] {
    return settle_previous_update(folder, version, ::getpid());
  };
  steps.release_refused = [folder = *folder](const Release& release) {
    return read_update_record(folder).refuses(release_id(release));
  };
}

}  // namespace

UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit) {
  return [config, before_exit] {
    UpdaterSteps steps;
    steps.create_updater = update_check_from_config(config);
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
    add_update_record_steps(steps, *config);
    return steps;
  };
}

}  // namespace kelvo
