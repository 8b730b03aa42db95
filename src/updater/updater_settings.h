#pragma once
// The updater's settings, read from the configuration's "updater" object.

#include <nlohmann/json.hpp>
#include <vector>

#include "base/result.h"
#include "updater/release.h"
#include "url/url.h"

namespace kelvo {

struct UpdaterSettings {
  std::vector<Url> endpoints;  // manifest addresses, tried in order
  std::string pubkey;          // base64 of the minisign public key file
  WindowsUpdaterSettings windows;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Fails with the reader's message for a missing, doubled or mistyped member, with the URL
// parser's message for an endpoint that is no URL, and with the secure-protocol message for an
// endpoint that is not https while insecure transport is not allowed.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& updater);

}  // namespace kelvo
