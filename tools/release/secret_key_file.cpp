/*
 * Writes and reads minisign's secret key file: a comment line, then one base64 line that holds a
 * record of fixed size. Writing lays the record out in order and, given a password, encrypts its
 * last part in place. Reading checks the length and the marks, undoes the encryption with the same
 * XOR step, and compares the checksum. That checksum is encrypted along with the key, which is how
 * a wrong password is noticed.
 */
#include "secret_key_file.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/base64.h"

namespace kelvo {
namespace {

constexpr std::string_view kComment = "untrusted comment: minisign encrypted secret key\n";
constexpr std::size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t kChecksumSize = 32;
// key id + secret key + checksum: the part that a password encrypts
constexpr std::size_t kSealedSize = kMinisignKeyIdSize + kEd25519SecretKeySize + kChecksumSize;
// Three two-byte marks (signature, key derivation, checksum), the salt, the two scrypt limits,
// then the sealed part. With an 8-byte key id and a 64-byte key that is 54 + 104 = 158 bytes.
constexpr std::size_t kFileBytes = 2 + 2 + 2 + kSaltSize + 8 + 8 + kSealedSize;

// The salt's size is part of the file format; another value would shift everything behind it.
static_assert(kSaltSize == 32);

// Lowest byte first on any machine: 258 is stored as 2, 1 and six zeros.
void put_le64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Starts at the highest byte, so the bytes 2, 1 and six zeros give 258 again.
std::uint64_t get_le64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// BLAKE2b over the algorithm mark, the key id and the secret key, so damage to any of them shows.
// The joined input holds the secret key and is wiped after use.
std::array<std::uint8_t, kChecksumSize> key_checksum(const MinisignKeyPair& keys) {
  std::vector<std::uint8_t> input{'E', 'd'};
  input.insert(input.end(), keys.public_key.key_id.begin(), keys.public_key.key_id.end());
  input.insert(input.end(), keys.secret_key.begin(), keys.secret_key.end());
  std::array<std::uint8_t, kChecksumSize> checksum{};
  crypto_generichash(checksum.data(), checksum.size(), input.data(), input.size(), nullptr, 0);
  sodium_memzero(input.data(), input.size());
  return checksum;
}

// Stretches the password with scrypt into a stream as long as the sealed part and XORs it in.
// Doing it twice restores the input, so the same function encrypts and decrypts. `sealed` must not
// be longer than kSealedSize, and stays unchanged if the derivation fails.
Result<void> xor_with_password_stream(std::span<std::uint8_t> sealed, const std::string& password,
                                      const std::uint8_t* salt, ScryptLimits limits) {
  std::array<std::uint8_t, kSealedSize> stream{};
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                         password.size(), salt, limits.opslimit,
                                         static_cast<std::size_t>(limits.memlimit)) != 0) {
    return Error("Unable to derive the key from the password (out of memory?)");
  }
  for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return success();
}

}  // namespace

Result<std::string> secret_key_file(const MinisignKeyPair& keys,
                                    const std::optional<std::string>& password,
                                    ScryptLimits limits) {
  if (sodium_init() < 0) return Error("libsodium could not be initialised");
  std::vector<std::uint8_t> bytes{'E', 'd'};
  const bool encrypted = password.has_value();
  if (encrypted) {
    bytes.insert(bytes.end(), {'S', 'c'});
  } else {
    bytes.insert(bytes.end(), {0, 0});
  }
  bytes.insert(bytes.end(), {'B', '2'});
  // A new random salt gives the same password a different stream in each file. Without a password
  // the salt and limits stay zero but keep their place, so the offsets do not change.
  std::array<std::uint8_t, kSaltSize> salt{};
  if (encrypted) randombytes_buf(salt.data(), salt.size());
  bytes.insert(bytes.end(), salt.begin(), salt.end());
  put_le64(bytes, encrypted ? limits.opslimit : 0);
  put_le64(bytes, encrypted ? limits.memlimit : 0);

  // Kept as an offset because the inserts below may move the vector's storage; the span is made
  // after the last one.
  const std::size_t sealed_at = bytes.size();
  bytes.insert(bytes.end(), keys.public_key.key_id.begin(), keys.public_key.key_id.end());
  bytes.insert(bytes.end(), keys.secret_key.begin(), keys.secret_key.end());
  const auto checksum = key_checksum(keys);
  bytes.insert(bytes.end(), checksum.begin(), checksum.end());
  if (encrypted) {
    auto sealed = std::span(bytes).subspan(sealed_at, kSealedSize);
    auto xored = xor_with_password_stream(sealed, *password, salt.data(), limits);
    if (!xored.ok()) return xored.error();
  }
  std::string text = std::string(kComment) + base64_encode(bytes) + "\n";
  // Without a password the record holds the plain key, so it is wiped before returning.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

// The password is asked for only once the length and marks are right and the key proves to be
// encrypted, so a damaged file fails without a prompt.
Result<MinisignKeyPair> parse_secret_key_file(
    std::string_view file_text, const std::function<Result<std::string>()>& read_password) {
  if (sodium_init() < 0) return Error("libsodium could not be initialised");
  const auto first_end = file_text.find('\n');
  if (first_end == std::string_view::npos) return Error("The secret key file has no key line");
  auto line = file_text.substr(first_end + 1);
  // Anything after the second line is ignored, and that line may lack its newline.
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto decoded = base64_decode(line);
  if (!decoded.ok()) return Error("The secret key is not base64: " + decoded.error().text());
  std::vector<std::uint8_t>& bytes = *decoded;
  // The exact length makes the fixed offsets below valid without further checks.
  if (bytes.size() != kFileBytes) return Error("The secret key has the wrong length");
  if (bytes[0] != 'E' || bytes[1] != 'd') return Error("Unsupported signature algorithm");
  if (bytes[4] != 'B' || bytes[5] != '2') return Error("Unsupported checksum algorithm");
  const bool encrypted = bytes[2] == 'S' && bytes[3] == 'c';
  if (!encrypted && (bytes[2] != 0 || bytes[3] != 0)) {
    return Error("Unsupported key derivation algorithm");
  }
  const std::uint8_t* salt = bytes.data() + 6;
  const ScryptLimits limits{get_le64(bytes.data() + 6 + kSaltSize),
                            get_le64(bytes.data() + 6 + kSaltSize + 8)};
  const std::size_t sealed_at = 6 + kSaltSize + 16;
  // A view into `bytes`, so decryption changes the record itself and the copies below read plain
  // data.
  auto sealed = std::span(bytes).subspan(sealed_at, kSealedSize);
  if (encrypted) {
    auto password = read_password();
    if (!password.ok()) return password.error();
    auto xored = xor_with_password_stream(sealed, *password, salt, limits);
    sodium_memzero(password->data(), password->size());
    if (!xored.ok()) return xored.error();
  }

  MinisignKeyPair keys;
  std::copy_n(sealed.begin(), kMinisignKeyIdSize, keys.public_key.key_id.begin());
  std::copy_n(sealed.begin() + kMinisignKeyIdSize, kEd25519SecretKeySize, keys.secret_key.begin());
  // An Ed25519 secret key in libsodium's form ends with its public key.
  std::copy_n(keys.secret_key.begin() + 32, kEd25519PublicKeySize, keys.public_key.key.begin());
  // Computed from the keys just copied out, so they are filled in before it is known whether they
  // are right; they are returned only if it matches.
  const auto expected = key_checksum(keys);
  const auto stored = sealed.subspan(kMinisignKeyIdSize + kEd25519SecretKeySize, kChecksumSize);
  // minisign leaves the checksum of an unencrypted key all zero.
  const bool unchecked = !encrypted && std::all_of(stored.begin(), stored.end(),
                                                   [](std::uint8_t b) { return b == 0; });
  // An unencrypted key that does carry a checksum is still checked against it.
  const bool checksum_ok =
      unchecked || std::equal(expected.begin(), expected.end(), stored.begin());
  // Wiped before the result is judged, so a wrong password leaves no record behind either.
  sodium_memzero(bytes.data(), bytes.size());
  if (!checksum_ok) {
    return Error(encrypted ? "Wrong password for that key" : "The secret key's checksum is wrong");
  }
  return keys;
}

}  // namespace kelvo
