#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "config/platform_table.h"
#include "log/append_log.h"
#include "log_file.h"
#include "scratch_folder.h"
#include "startup/startup_sequence.h"
#include "startup/updater_from_config.h"

namespace kelvo {
namespace {

// The fixed values differ from one another, so the first test can tell which field an option came
// from; the updater's JSON section is what varies between tests.
ShellConfig config_with(nlohmann::json updater) {
  ShellConfig config;
  config.version = SemVer::parse("0.2.11").value();
  config.bundle_type = "deb";
  config.extra_trusted_cert = "PEM";
  config.release_size_limit = 123456;
  config.plugins["updater"] = std::move(updater);
  return config;
}

TEST(UpdaterFromConfig, TakesVersionPlatformBundleAndTrustFromTheBuild) {
  const auto options = updater_options_from_config(config_with({}), std::chrono::seconds(30));
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->current_version.to_string(), "0.2.11");
  EXPECT_EQ(options->request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(options->target, platform_table().updater_target);
  EXPECT_EQ(options->arch, "x86_64");
  EXPECT_EQ(options->bundle_type, "deb");
  EXPECT_EQ(options->extra_trusted_cert_pem, "PEM");
  EXPECT_EQ(options->release_size_limit, 123456u);
}

// The same key goes with no endpoint, an http one and an https one, so the endpoint alone decides
// the result.
TEST(UpdaterFromConfig, ConstructionFailuresReachTheCaller) {
  const auto no_endpoints =
      updater_from_config(config_with({{"pubkey", "k"}}), std::chrono::seconds(30));
  ASSERT_FALSE(no_endpoints.ok());
  EXPECT_EQ(no_endpoints.error().text(), "Updater does not have any endpoints set.");

  const auto insecure = updater_from_config(
      config_with({{"pubkey", "k"}, {"endpoints", {"http://hub.example/latest.json"}}}),
      std::chrono::seconds(30));
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.error().text(),
            "The configured updater endpoint must use a secure protocol like `https`.");

  const auto built = updater_from_config(
      config_with({{"pubkey", "k"}, {"endpoints", {"https://hub.example/latest.json"}}}),
      std::chrono::seconds(30));
  EXPECT_TRUE(built.ok()) << built.error().text();
}

// A configuration the updater refuses, through the sequence into the log file: one line per
// start, however often the loading page is loaded again.
TEST(UpdaterFromConfig, ARefusedConfigurationIsLoggedOncePerStart) {
  testing::ScratchFolder scratch;
  const ShellConfig config =
      config_with({{"pubkey", "k"}, {"endpoints", {"http://hub.example/latest.json"}}});
  std::atomic<bool> step_done{false};
  std::atomic<bool> first_run{false};
  std::atomic<std::uint64_t> hub_loads{0};
  StartupSteps steps;
  steps.hub_url = "https://hub.example";
  steps.update_step_done = &step_done;
  steps.first_run_started = &first_run;
  steps.hub_page_loads = &hub_loads;
  steps.updater.create_updater = [&config](
                                     std::chrono::milliseconds timeout,
                                     std::shared_ptr<ConnectionShare>) -> Result<UpdateCheck> {
    auto updater = updater_from_config(config, timeout);
    if (!updater.ok()) return updater.error();
    return UpdateCheck([] { return Result<std::optional<Release>>(std::optional<Release>()); });
  };
  int probes = 0;
  steps.probe_hub = [&probes](const Url&, std::string_view,
                              const std::shared_ptr<ConnectionShare>&) { return ++probes > 0; };
  steps.append_log = [&scratch](std::string_view message) {
    append_log_in(scratch.path(), message, std::chrono::system_clock::now());
  };
  for (int run = 0; run < 3; ++run) run_startup_sequence(steps);

  EXPECT_EQ(probes, 3);
  EXPECT_EQ(testing::log_messages(scratch.path()),
            std::vector<std::string>{"Update-Suche: The configured updater endpoint must "
                                     "use a secure protocol like `https`."});
}

}  // namespace
}  // namespace kelvo
