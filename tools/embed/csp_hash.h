#pragma once
// The Content-Security-Policy source that allows exactly one script: its SHA-256 digest.

#include <string>
#include <string_view>

namespace kelvo {

// "'sha256-" + standard base64 of the SHA-256 of `bytes` + "'".
std::string csp_sha256_source(std::string_view bytes);

}  // namespace kelvo
