/*
 * Accepts a downloaded release when its minisign signature holds under the given public key and
 * the version named in the signature fits the announced one. verify_release first has
 * verify_minisign check the key id, the signature over the data and the one over the trusted
 * comment, in that order, and gets the comment back. It then looks for a version field in that
 * comment and compares it with the announced version. The order matters: the comment says
 * something about the release once the second signature has been checked.
 */
#include "updater/verify_release.h"

#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "base/semver.h"
#include "updater/minisign.h"
#include "updater/minisign_sign.h"

namespace kelvo {
namespace {

constexpr std::string_view kVerificationFailed = "The signature verification failed";
bool ed25519_verify(const std::array<std::uint8_t, kEd25519SignatureSize>& signature,
                    std::span<const std::uint8_t> message, const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

// Walks the tab-separated fields and returns the rest of the first one that starts with the
// prefix: the field "version:1.2.3" gives "1.2.3". A bare "version:" gives an empty text, which
// still counts as a version being named.
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment) {
  constexpr std::string_view kPrefix = "version:";
  while (true) {
    const auto tab = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, tab);
    if (field.starts_with(kPrefix)) return field.substr(kPrefix.size());
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

// Compares the parsed versions when both texts parse; otherwise the two texts must be identical.
bool same_version(std::string_view signed_version, std::string_view announced_version) {
  auto signed_parsed = SemVer::parse_lenient_v(signed_version);
  auto announced_parsed = SemVer::parse_lenient_v(announced_version);
  if (signed_parsed.ok() && announced_parsed.ok()) return *signed_parsed == *announced_parsed;
  return signed_version == announced_version;
}

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version, bool require_signed_version) {
  const auto signed_version = signed_version_field(trusted_comment);
  if (!signed_version) {
    if (!require_signed_version) return success();
    return Error(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  if (same_version(*signed_version, announced_version)) return success();
  return Error("The update was signed for version " + std::string(*signed_version) +
               " but the update endpoint announced version " + std::string(announced_version) +
               ". The endpoint response may have been tampered with to force installing a "
               "different release.");
}

}  // namespace

Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                    std::string_view signature_base64,
                                    std::string_view public_key_base64) {
  auto key = decode_public_key(public_key_base64);
  if (!key.ok()) return std::move(key).error();
  auto signature = decode_signature(signature_base64);
  if (!signature.ok()) return std::move(signature).error();

  // A signature of another key is named as such, before any cryptography runs.
  if (signature->key_id != key->key_id) {
    return Error("The signature was created with a different key than the one provided");
  }
  // sodium_init returns 1 when the library is already initialised, so just a negative result is a
  // failure.
  if (sodium_init() < 0) return Error(std::string(kVerificationFailed));

  bool data_ok = false;
  if (signature->algorithm == SignatureAlgorithm::Prehashed) {
    // A prehashed signature is made over the 64-byte BLAKE2b digest, so the digest takes the place
    // of the data as the message.
    const auto hash = blake2b_512(data);
    data_ok = ed25519_verify(signature->signature, hash, *key);
  } else {
    data_ok = ed25519_verify(signature->signature, data, *key);
  }
  if (!data_ok) return Error(std::string(kVerificationFailed));

  // The global signature covers the 64 signature bytes followed by the trusted comment: a 20-byte
  // comment gives an 84-byte message. Without this check the comment, and the version in it, could
  // be changed while the data signature still held.
  std::vector<std::uint8_t> global_message(signature->signature.begin(),
                                           signature->signature.end());
  global_message.insert(global_message.end(), signature->trusted_comment.begin(),
                        signature->trusted_comment.end());
  if (!ed25519_verify(signature->global_signature, global_message, *key)) {
    return Error(std::string(kVerificationFailed));
  }
  return std::move(signature->trusted_comment);
}

Result<void> verify_release(std::span<const std::uint8_t> data, std::string_view signature_base64,
                            std::string_view public_key_base64, std::string_view announced_version,
                            bool require_signed_version) {
  auto trusted_comment = verify_minisign(data, signature_base64, public_key_base64);
  if (!trusted_comment.ok()) return std::move(trusted_comment).error();
  return check_signed_version(*trusted_comment, announced_version, require_signed_version);
}

}  // namespace kelvo
