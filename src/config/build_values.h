#pragma once
// Values given to the build (CMake options, dev keys); the definitions are generated.

#include <cstdint>
#include <string_view>

namespace kelvo::build_values {

extern const std::string_view kHubUrl;
extern const std::string_view kAppId;
extern const std::string_view kVersion;
extern const std::string_view kBundleType;
extern const std::string_view kUpdaterPubkey;     // base64 of the minisign public key file
extern const std::string_view kExtraTrustedCert;  // PEM; empty without dev trust
extern const bool kDevtoolsAllowed;
extern const std::uint64_t kReleaseSizeLimit;  // bytes

}  // namespace kelvo::build_values
