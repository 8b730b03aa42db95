#pragma once
// Checks a downloaded release against its minisign signature and the compiled-in public key, and
// that the version the signature names (if any) is the version the manifest announced.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// signature_base64 and public_key_base64 are the base64 texts of the whole minisign files.
// Only the signature: key id, the signature over the data and the one over the trusted comment.
// Returns the trusted comment.
Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                    std::string_view signature_base64,
                                    std::string_view public_key_base64);

// The signature and the version it names, if any.
Result<void> verify_release(std::span<const std::uint8_t> data, std::string_view signature_base64,
                            std::string_view public_key_base64, std::string_view announced_version,
                            bool require_signed_version);

}  // namespace kelvo
