/*
 * Builds an UpdaterSettings from a JSON object and stops at the first member that does not fit.
 * Members are read in a fixed order (endpoints, public key, Windows settings, flags), which
 * decides the error reported when several are wrong. Optional members that are absent leave the
 * defaults in place. The check for https comes last because it depends on a flag read after the
 * endpoints.
 */
#include "updater/updater_settings.h"

#include "updater/updater_json.h"

namespace kelvo {
namespace {

namespace uj = updater_json;

Result<InstallMode> read_install_mode(const nlohmann::json& value) {
  auto text = uj::as_string(value);
  if (!text) return std::move(text).error();
  // The names are matched exactly, including case, so "Quiet" ends in the unknown variant error.
  if (*text == "basicUi") return InstallMode::BasicUi;
  if (*text == "quiet") return InstallMode::Quiet;
  if (*text == "passive") return InstallMode::Passive;
  return Error("unknown variant `" + *text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

Result<WindowsUpdaterSettings> read_windows(const nlohmann::json& value) {
  if (!value.is_object()) return uj::invalid_type(value, "the windows updater settings");
  WindowsUpdaterSettings windows;
  auto mode = uj::member(value, "installMode");
  if (!mode) return std::move(mode).error();
  // The outer value is the Result and the inner one the pointer: an absent member skips the block
  // and keeps the default mode, but a JSON null enters it and fails as a non-string.
  if (*mode) {
    auto parsed = read_install_mode(**mode);
    if (!parsed) return std::move(parsed).error();
    windows.install_mode = *parsed;
  }
  auto args = uj::member(value, "installerArgs");
  if (!args) return std::move(args).error();
  if (*args) {
    auto list = uj::as_string_list(**args);
    if (!list) return std::move(list).error();
    windows.installer_args = std::move(list).value();
  }
  return windows;
}

Result<void> read_flag(const nlohmann::json& object, std::string_view name,
                       std::string_view alternative, bool& flag) {
  auto found = uj::member(object, name, alternative);
  if (!found) return std::move(found).error();
  // Absence counts as success and leaves flag untouched, so the caller's initial value serves as
  // the default.
  if (!*found) return success();
  auto value = uj::as_bool(**found);
  if (!value) return std::move(value).error();
  flag = *value;
  return success();
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& updater) {
  if (!updater.is_object()) return uj::invalid_type(updater, "the updater settings object");
  UpdaterSettings settings;

  auto endpoints = uj::member(updater, "endpoints");
  if (!endpoints) return std::move(endpoints).error();
  if (*endpoints) {
    auto texts = uj::as_string_list(**endpoints);
    if (!texts) return std::move(texts).error();
    for (const auto& text : *texts) {
      // Each endpoint is parsed now, so one malformed address fails the whole settings object
      // before an update is attempted.
      auto url = Url::parse(text);
      if (!url) return std::move(url).error();
      settings.endpoints.push_back(std::move(url).value());
    }
  }

  // The one member that must be given. It is taken over as text; nothing here decodes it.
  auto pubkey = uj::required_member(updater, "pubkey");
  if (!pubkey) return std::move(pubkey).error();
  auto pubkey_text = uj::as_string(**pubkey);
  if (!pubkey_text) return std::move(pubkey_text).error();
  settings.pubkey = std::move(pubkey_text).value();

  auto windows = uj::member(updater, "windows");
  if (!windows) return std::move(windows).error();
  // Unlike the other members, "windows" may also be a JSON null, which means the same as leaving
  // it out.
  if (*windows && !(*windows)->is_null()) {
    auto read = read_windows(**windows);
    if (!read) return std::move(read).error();
    settings.windows = std::move(read).value();
  }

  // Ties the accepted spellings of a flag to the settings member it fills. The reference points
  // into the local settings object, so the table must not outlive it.
  struct Flag {
    std::string_view name, alternative;
    bool& target;
  };
  // Four flags have a kebab-case and a camelCase spelling, and giving both is a duplicate field
  // error. "allowDowngrades" has one spelling, so its alternative stays empty and member skips
  // that lookup.
  const Flag flags[] = {
      {"dangerous-insecure-transport-protocol", "dangerousInsecureTransportProtocol",
       settings.dangerous_insecure_transport_protocol},
      {"dangerous-accept-invalid-certs", "dangerousAcceptInvalidCerts",
       settings.dangerous_accept_invalid_certs},
      {"dangerous-accept-invalid-hostnames", "dangerousAcceptInvalidHostnames",
       settings.dangerous_accept_invalid_hostnames},
      {"require-signed-version", "requireSignedVersion", settings.require_signed_version},
      {"allowDowngrades", {}, settings.allow_downgrades},
  };
  for (const Flag& flag : flags) {
    auto read = read_flag(updater, flag.name, flag.alternative, flag.target);
    if (!read) return read.error();
  }

  // Runs after the flag loop, since before it the flag would still hold its default of false and
  // an allowed http endpoint would be refused. One endpoint without https is enough to fail, even
  // beside others that have it; an empty list passes.
  if (!settings.dangerous_insecure_transport_protocol) {
    for (const Url& endpoint : settings.endpoints)
      if (endpoint.scheme() != "https")
        return Error("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return settings;
}

}  // namespace kelvo
