/*
 * Fills a StartupSteps with callables that do the real work, so the start-up sequence itself needs
 * no knowledge of the window, the network or the process. The callables share ownership of the
 * configuration, the window and one HandOff, which keeps these alive for as long as the steps are
 * held. The download and the restart are separate steps joined by that HandOff: the download
 * stores the install target, and the restart starts the program from it, so it has to come second.
 */
#include "startup/startup_wiring.h"

#include <thread>
#include <utility>

#include "config/platform_table.h"
#include "log/append_log.h"
#include "platform/folders.h"
#include "startup/probe_hub.h"
#include "startup/update_record_steps.h"
#include "startup/updater_from_config.h"
#include "updater/download_and_install.h"
#include "window/hub_page_loads.h"
#include "window/status_display.h"
#include "window/user_agent.h"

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
    // Stored before the download begins, so restart() can use it even if the download or the
    // installation then fails. A repeated call replaces it with a freshly read target.
    target_ = std::move(target).value();
    return kelvo::download_and_install(release, *target_, on_chunk, on_finish);
  }

  Result<void> restart() const {
    // Empty until download_and_install has found its target, so a restart asked for too early ends
    // in an error instead of a read through an empty optional.
    if (!target_) return Error("the running program is unknown");
    const SelfReplaceSteps& steps = target_->self_replace;
    // The clean-up is optional, and calling an empty std::function would throw. It must come
    // before exec, because nothing of this process runs on after an exec that succeeds.
    if (steps.before_exit) steps.before_exit();
    return steps.exec(steps.executable, steps.arguments);
  }

 private:
  std::shared_ptr<const ShellConfig> config_;
  std::function<void()> before_exit_;
  std::optional<InstallTarget> target_;
};

}  // namespace

StartupSteps production_startup_steps(std::shared_ptr<const ShellConfig> config,
                                      std::shared_ptr<Window> window,
                                      std::function<void()> before_exit) {
  StartupSteps steps;
  steps.hub_url = config->hub_url;
  steps.user_agent = shell_user_agent(config->package.version);
  steps.error_page_url = std::string(kPlatform.error_page_url);

  steps.create_updater = [config](std::chrono::milliseconds timeout) -> Result<UpdateCheck> {
    auto updater = updater_from_config(*config, timeout);
    if (!updater.ok()) return updater.error();
    // The check has to own its updater, since it is called after this step has returned. A shared
    // pointer also keeps the lambda copyable, which std::function requires, and copies then share
    // one updater.
    auto shared = std::make_shared<const Updater>(std::move(updater).value());
    return UpdateCheck([shared] { return shared->check(); });
  };
  auto hand_off = std::make_shared<HandOff>(config, std::move(before_exit));
  steps.download_and_install = [hand_off](const Release& release,
                                          const DownloadChunkCallback& on_chunk,
                                          const DownloadFinishCallback& on_finish) {
    return hand_off->download_and_install(release, on_chunk, on_finish);
  };
  steps.restart = [hand_off] { return hand_off->restart(); };
  add_update_record_steps(steps, *config);
  steps.probe_hub = [config](const Url& hub, std::string_view user_agent) {
    return probe_hub(hub, user_agent, config->extra_trusted_cert);
  };

  steps.hub_text = [window](std::string_view text) { hub_text(*window, text); };
  steps.hub_fehler = [window](std::string_view text) { hub_fehler(*window, text); };
  steps.navigate = [window](const std::string& url) { window->navigate(url); };
  steps.append_log = [config](std::string_view message) {
    append_log(config->identifier, message);
  };
  steps.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  // A plain pointer that keeps nothing alive: the object behind hub_page_loads() has to outlast
  // the steps.
  steps.hub_page_loads = &hub_page_loads();
  return steps;
}

}  // namespace kelvo
