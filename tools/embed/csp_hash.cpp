/*
 * Hashes the given bytes with libsodium and writes the digest as a quoted policy source.
 */
#include "csp_hash.h"

#include <sodium.h>

#include <array>

namespace kelvo {

std::string csp_sha256_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // A 32-byte digest becomes 44 base64 characters; the 45th byte holds the terminating zero that
  // the std::string constructor below stops at.
  std::array<char,
             sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      base64{};
  sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64.data()) + "'";
}

}  // namespace kelvo
