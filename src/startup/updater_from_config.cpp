#include "startup/updater_from_config.h"

#include <utility>

#include "config/platform_table.h"

namespace kelvo {

Result<UpdaterOptions> updater_options_from_config(const ShellConfig& config,
                                                   std::chrono::milliseconds request_time_limit,
                                                   std::shared_ptr<ConnectionShare> connections) {
  UpdaterOptions options;
  options.current_version = config.version;
  options.request_timeout = request_time_limit;
  options.target = std::string(platform_table().updater_target);
  options.arch = std::string(build_arch());
  options.bundle_type = config.bundle_type;
  options.extra_trusted_cert_pem = config.extra_trusted_cert;
  options.release_size_limit = config.release_size_limit;
  options.connections = std::move(connections);
  return options;
}

Result<Updater> updater_from_config(const ShellConfig& config,
                                    std::chrono::milliseconds request_time_limit,
                                    std::shared_ptr<ConnectionShare> connections) {
  const auto entry = config.plugins.find("updater");
  if (entry == config.plugins.end()) return Error("the configuration has no updater settings");
  auto settings = read_updater_settings(entry->second);
  if (!settings) return std::move(settings).error();
  auto options = updater_options_from_config(config, request_time_limit, std::move(connections));
  if (!options) return std::move(options).error();
  return Updater::create(std::move(settings).value(), std::move(options).value());
}

CreateUpdater update_check_from_config(std::shared_ptr<const ShellConfig> config) {
  return [config](std::chrono::milliseconds timeout,
                  std::shared_ptr<ConnectionShare> connections) -> Result<UpdateCheck> {
    auto updater = updater_from_config(*config, timeout, std::move(connections));
    if (!updater.ok()) return updater.error();
    auto shared = std::make_shared<const Updater>(std::move(updater).value());
    return UpdateCheck([shared] { return shared->check(); });
  };
}

}  // namespace kelvo
