/*
 * Checks how a JSON object becomes typed updater settings, and which exact message comes back when
 * it cannot. The tests start from one small valid object and change a key or two, so a failure
 * points to that change. The accepting tests cover defaults, the spellings of the flags and the
 * Windows options; the rejecting ones compare whole error texts, so a reworded message fails here.
 * Endpoints are also checked for their scheme, which ties them to the insecure transport flag.
 */
#include "updater/updater_settings.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using nlohmann::json;

// The braces around the single URL make it an array with one element, not a string. The result is
// accepted as it stands, which the rejection cases rely on.
json minimal() {
  return {{"endpoints", {"https://hub.example/programm/latest.json"}}, {"pubkey", "key"}};
}

TEST(UpdaterSettings, ReadsTheProgramsOwnSettingsWithDefaults) {
  json updater = minimal();
  // Only the install mode is given, so the check on installer_args below covers a default inside a
  // windows object that is present.
  updater["windows"] = {{"installMode", "passive"}};
  const auto settings = read_updater_settings(updater);
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0].href(), "https://hub.example/programm/latest.json");
  EXPECT_EQ(settings->pubkey, "key");
  EXPECT_EQ(settings->windows.install_mode, InstallMode::Passive);
  EXPECT_TRUE(settings->windows.installer_args.empty());
  // None of the flags is in the input, so each of the five must read as false.
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_FALSE(settings->allow_downgrades);
}

TEST(UpdaterSettings, EachFlagAnswersToBothNames) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop check a different field for each row.
    bool UpdaterSettings::*flag;
  };
  // Four flags appear in both kebab-case and camelCase; allowDowngrades appears in camelCase only.
  const Case cases[] = {
      {"dangerous-insecure-transport-protocol",
       &UpdaterSettings::dangerous_insecure_transport_protocol},
      {"dangerousInsecureTransportProtocol",
       &UpdaterSettings::dangerous_insecure_transport_protocol},
      {"dangerous-accept-invalid-certs", &UpdaterSettings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidCerts", &UpdaterSettings::dangerous_accept_invalid_certs},
      {"dangerous-accept-invalid-hostnames", &UpdaterSettings::dangerous_accept_invalid_hostnames},
      {"dangerousAcceptInvalidHostnames", &UpdaterSettings::dangerous_accept_invalid_hostnames},
      {"require-signed-version", &UpdaterSettings::require_signed_version},
      {"requireSignedVersion", &UpdaterSettings::require_signed_version},
      {"allowDowngrades", &UpdaterSettings::allow_downgrades},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh object. Kept from row to row, the two spellings of a flag would
    // meet and be refused as a duplicate field.
    json updater = minimal();
    updater[c.name] = true;
    const auto settings = read_updater_settings(updater);
    ASSERT_TRUE(settings.ok()) << c.name << ": " << settings.error().text();
    EXPECT_TRUE((*settings).*c.flag) << c.name;
  }
}

TEST(UpdaterSettings, RejectsWithTheReadersMessages) {
  struct Case {
    const char* what;
    json updater;
    const char* error;
  };
  // Adds or replaces one key of the valid object, so the expected error can come only from that
  // key.
  const auto with = [](const char* key, json value) {
    json updater = minimal();
    updater[key] = std::move(value);
    return updater;
  };
  // The two spellings carry different values, and the reader refuses the pair instead of letting
  // one win. The message uses the kebab-case name.
  json both_names = minimal();
  both_names["dangerous-accept-invalid-certs"] = true;
  both_names["dangerousAcceptInvalidCerts"] = false;
  json no_pubkey = minimal();
  no_pubkey.erase("pubkey");
  // Type errors name the JSON type that was found, and for numbers and texts the value too. In the
  // "http endpoint" row the first URL is fine and only the second is plain http, so one bad
  // endpoint is enough to refuse the whole list.
  const Case cases[] = {
      {"both names", both_names, "duplicate field `dangerous-accept-invalid-certs`"},
      {"no pubkey", no_pubkey, "missing field `pubkey`"},
      {"pubkey number", with("pubkey", 5), "invalid type: integer `5`, expected a string"},
      {"flag text", with("requireSignedVersion", "yes"),
       "invalid type: string \"yes\", expected a boolean"},
      {"endpoints text", with("endpoints", "https://a.example/"),
       "invalid type: string \"https://a.example/\", expected a sequence"},
      {"endpoint number", with("endpoints", {1}), "invalid type: integer `1`, expected a string"},
      {"http endpoint", with("endpoints", {"https://a.example/", "http://b.example/latest.json"}),
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"install mode", with("windows", {{"installMode", "silent"}}),
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {"installer args", with("windows", {{"installerArgs", "/D"}}),
       "invalid type: string \"/D\", expected a sequence"},
      {"not an object", json::array(),
       "invalid type: sequence, expected the updater settings object"},
  };
  for (const Case& c : cases) {
    const auto settings = read_updater_settings(c.updater);
    ASSERT_FALSE(settings.ok()) << c.what;
    EXPECT_EQ(settings.error().text(), c.error) << c.what;
  }
}

TEST(UpdaterSettings, EndpointThatIsNoUrlFailsWithTheParsersMessage) {
  json updater = minimal();
  updater["endpoints"] = {"not a url"};
  const auto settings = read_updater_settings(updater);
  ASSERT_FALSE(settings.ok());
  // Only the presence of a message is checked, because its wording belongs to the URL parser.
  EXPECT_FALSE(settings.error().text().empty());
}

TEST(UpdaterSettings, InsecureTransportFlagAllowsHttpAndWindowsSettingsAreRead) {
  json updater = minimal();
  updater["endpoints"] = {"http://hub.example/latest.json"};
  // Without this flag the http endpoint set above would be refused, as the "http endpoint" row of
  // the previous table shows.
  updater["dangerousInsecureTransportProtocol"] = true;
  updater["windows"] = {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\x", "/NCRC"}}};
  const auto settings = read_updater_settings(updater);
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  EXPECT_EQ(settings->endpoints[0].scheme(), "http");
  EXPECT_EQ(settings->windows.install_mode, InstallMode::Quiet);
  EXPECT_EQ(settings->windows.installer_args, (std::vector<std::string>{"/D=C:\\x", "/NCRC"}));

  // The flag is taken out again so that the empty list has to pass by itself: with no endpoint
  // there is no scheme to object to.
  updater.erase("dangerousInsecureTransportProtocol");
  updater["endpoints"] = json::array();
  EXPECT_TRUE(read_updater_settings(updater).ok());  // an empty list is the updater's concern
}

}  // namespace
}  // namespace kelvo
