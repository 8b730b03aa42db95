#pragma once
// Trust of extra certificates (the development hub's) for one request, on top of the system's,
// in the way of the TLS library that curl is built with: OpenSSL on Linux, Schannel on Windows.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Checks the PEM text once, when a client is made.
Result<void> check_extra_certificates(const std::string& pem);

// Makes the certificates count for the request to `url` on `handle`; `pem` must outlive the
// request. False when curl refused an option.
bool trust_extra_certificates(CURL* handle, const std::string& pem, std::string_view url);

}  // namespace kelvo
