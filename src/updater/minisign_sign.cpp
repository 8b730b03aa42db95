/*
 * Makes minisign keys and signatures with libsodium. Signing takes two passes: the first covers
 * the data or its hash, the second covers the first signature together with the trusted comment,
 * which ties that comment to the data. Key generation and signing both initialize the library
 * before anything else.
 */
#include "updater/minisign_sign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace kelvo {
namespace {

// Pieces of 1 MiB; the hash does not depend on how its input is divided.
constexpr std::size_t kHashBlock = std::size_t{1} << 20;

// Repeated calls are fine: sodium_init returns 1 when it has already run, so only a negative
// result is a failure.
void init_sodium() {
  // sodium_init only fails when the system's random source is unusable; nothing can sign then.
  if (sodium_init() < 0) std::abort();
}

std::array<std::uint8_t, kEd25519SignatureSize> ed25519_sign(std::span<const std::uint8_t> message,
                                                             const MinisignKeyPair& keys) {
  std::array<std::uint8_t, kEd25519SignatureSize> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       keys.secret_key.data());
  return signature;
}

}  // namespace

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data) {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // The last piece is whatever remains: 2.5 MiB is fed as two full blocks and a half one. Empty
  // data skips the loop and gives the hash of an empty message.
  for (std::size_t offset = 0; offset < data.size(); offset += kHashBlock) {
    crypto_generichash_update(&state, data.data() + offset,
                              std::min(kHashBlock, data.size() - offset));
  }
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

MinisignKeyPair generate_minisign_key_pair() {
  init_sodium();
  MinisignKeyPair keys;
  crypto_sign_keypair(keys.public_key.key.data(), keys.secret_key.data());
  // The id is drawn at random, not derived from the key, so it can only tell which key to try and
  // proves nothing about it.
  randombytes_buf(keys.public_key.key_id.data(), keys.public_key.key_id.size());
  return keys;
}

MinisignSignature sign_minisign(const MinisignKeyPair& keys, std::span<const std::uint8_t> data,
                                SignatureAlgorithm algorithm, std::string trusted_comment,
                                std::string untrusted_comment) {
  init_sodium();
  MinisignSignature signature;
  signature.untrusted_comment = std::move(untrusted_comment);
  // Stored with the result because a verifier must know whether to check the data itself or its
  // hash.
  signature.algorithm = algorithm;
  signature.key_id = keys.public_key.key_id;
  if (algorithm == SignatureAlgorithm::Prehashed) {
    signature.signature = ed25519_sign(blake2b_512(data), keys);
  } else {
    signature.signature = ed25519_sign(data, keys);
  }
  signature.trusted_comment = std::move(trusted_comment);
  // The message is the 64 signature bytes followed directly by the comment, with no separator or
  // line feed: a comment of 10 bytes gives 74. Both fields must have their final values here. The
  // untrusted comment is left out, so no signature covers it.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  signature.global_signature = ed25519_sign(global_message, keys);
  return signature;
}

}  // namespace kelvo
