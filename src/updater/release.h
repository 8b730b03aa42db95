#pragma once
// What a successful update check hands to verification and to the download and hand-off.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace kelvo {

enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsUpdaterSettings {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

struct Release {
  std::string version;          // normalized text of the release's version
  std::string current_version;  // normalized text of the running program's version
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json raw_json;  // the manifest as received
  Headers headers;          // the updater's extra request headers
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::string extra_trusted_cert_pem;
  bool require_signed_version = false;
  std::string pubkey;  // base64 of the minisign public key file
  WindowsUpdaterSettings windows;
  // Bytes a download may have at most (the build's ceiling); none only where nothing sets one.
  std::optional<std::uint64_t> size_limit;
};

}  // namespace kelvo
