#pragma once
// The minisign file formats: public key files and signature files, decoded from and written to
// their text form. Only Ed25519 keys exist in this format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

inline constexpr std::size_t kMinisignKeyIdSize = 8;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using MinisignKeyId = std::array<std::uint8_t, kMinisignKeyIdSize>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, kEd25519PublicKeySize> key{};
};

enum class SignatureAlgorithm {
  Plain,      // "Ed": the signature is over the file's bytes
  Prehashed,  // "ED": the signature is over the BLAKE2b-512 hash of the file's bytes
};

struct MinisignSignature {
  std::string untrusted_comment;  // the text after "untrusted comment: ", if the line has it
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, kEd25519SignatureSize> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  // Signs the signature bytes followed by the trusted comment, so the comment cannot be changed.
  std::array<std::uint8_t, kEd25519SignatureSize> global_signature{};
};

// Errors carry the texts that a failed update reports.
inline constexpr std::string_view kInvalidMinisignEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedSignatureAlgorithm =
    "This signature algorithm is not supported by this implementation";

// Decode the text of a file (its lines, not a base64 wrapping of it).
Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text);
Result<MinisignSignature> parse_signature_file(std::string_view file_text);

// Decode the base64 text of a whole file, as the configuration and the manifest carry them.
Result<MinisignPublicKey> decode_public_key(std::string_view base64_text);
Result<MinisignSignature> decode_signature(std::string_view base64_text);

// The key id as minisign shows it: 16 upper-case hex digits of the little-endian number.
std::string key_id_hex(const MinisignKeyId& key_id);

// Write the file texts, each line ended by a line feed.
std::string public_key_file(const MinisignPublicKey& key);
std::string signature_file(const MinisignSignature& signature);

}  // namespace kelvo
