#pragma once
// The minisign secret key file: algorithm ids, scrypt parameters and the key, either in the clear
// or XORed with a keystream derived from a password.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/minisign_sign.h"

namespace kelvo {

struct ScryptLimits {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;
};

// What minisign itself uses for new keys (libsodium's "sensitive" scrypt limits).
inline constexpr ScryptLimits kMinisignScryptLimits{33554432, 1073741824};

// Without a password the key is stored unencrypted.
Result<std::string> secret_key_file(const MinisignKeyPair& keys,
                                    const std::optional<std::string>& password,
                                    ScryptLimits limits = kMinisignScryptLimits);

// The password is asked for only when the file is encrypted.
Result<MinisignKeyPair> parse_secret_key_file(
    std::string_view file_text, const std::function<Result<std::string>()>& read_password);

}  // namespace kelvo
