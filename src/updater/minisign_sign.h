#pragma once
// Making minisign keys and signatures. The program itself only verifies; the release tool and the
// tests sign with these.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "updater/minisign.h"

namespace kelvo {

inline constexpr std::size_t kEd25519SecretKeySize = 64;

struct MinisignKeyPair {
  MinisignPublicKey public_key;
  std::array<std::uint8_t, kEd25519SecretKeySize> secret_key{};  // libsodium's seed + public key
};

// A fresh key pair with a random key id.
MinisignKeyPair generate_minisign_key_pair();

// Signs data (hashed with BLAKE2b-512 first when prehashed) and the trusted comment.
MinisignSignature sign_minisign(const MinisignKeyPair& keys, std::span<const std::uint8_t> data,
                                SignatureAlgorithm algorithm, std::string trusted_comment,
                                std::string untrusted_comment);

// BLAKE2b-512 of data, fed to the hash in large blocks.
std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data);

}  // namespace kelvo
