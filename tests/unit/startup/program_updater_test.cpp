#include <gtest/gtest.h>

#include "config/platform_table.h"
#include "startup/updater_from_config.h"

namespace kelvo {
namespace {

ShellConfig config_with(nlohmann::json updater) {
  ShellConfig config;
  config.version = SemVer::parse("0.2.11").value();
  config.bundle_type = "deb";
  config.extra_trusted_cert = "PEM";
  config.plugins["updater"] = std::move(updater);
  return config;
}

TEST(UpdaterFromConfig, TakesVersionPlatformBundleAndTrustFromTheBuild) {
  const auto options = updater_options_from_config(config_with({}), std::chrono::seconds(30));
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->current_version.to_string(), "0.2.11");
  EXPECT_EQ(options->request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(options->target, kPlatform.updater_target);
  EXPECT_EQ(options->arch, "x86_64");
  EXPECT_EQ(options->bundle_type, "deb");
  EXPECT_EQ(options->extra_trusted_cert_pem, "PEM");
}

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

}  // namespace
}  // namespace kelvo
