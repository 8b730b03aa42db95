#pragma once
// A release as the update check hands it on: version 0.2.12 at an address of the test server,
// trusted over its certificate, with a minisign signature by a test key over the given bytes
// (the served file itself, or other bytes for a signature that does not match). The server's
// certificate is passed in: the Windows tests have a test server of their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "updater/minisign.h"
#include "updater/minisign_sign.h"
#include "updater/release.h"

namespace kelvo::testing {

inline Release signed_release(const MinisignKeyPair& keys, std::string url,
                              std::string_view signed_bytes, std::string server_certificate_pem) {
  Release release;
  release.version = "0.2.12";
  release.download_url = std::move(url);
  release.extra_trusted_cert_pem = std::move(server_certificate_pem);
  const std::vector<std::uint8_t> bytes(signed_bytes.begin(), signed_bytes.end());
  release.signature = base64_encode(
      signature_file(sign_minisign(keys, bytes, SignatureAlgorithm::Prehashed,
                                   "timestamp:1\tversion:0.2.12", "signature from test key")));
  release.pubkey = base64_encode(public_key_file(keys.public_key));
  return release;
}

}  // namespace kelvo::testing
