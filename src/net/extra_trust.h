#pragma once
// The system's trust, and trust of extra certificates (the development hub's) for one request on
// top of it, in the way of the TLS library that curl is built with: OpenSSL on Linux, Schannel on
// Windows.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Makes the system's certificate authorities count for the request on `handle`. False when curl
// refused an option.
bool trust_system_certificates(CURL* handle);

#ifndef _WIN32
// The trust of the request on `handle` is the certificates in `folder`, each in a file named by
// its subject's hash (OpenSSL's c_rehash layout), read when a chain needs one; no bundle file.
bool trust_certificates_in_folder(CURL* handle, const char* folder);
#endif

// Checks the PEM text once, when a client is made.
Result<void> check_extra_certificates(const std::string& pem);

// Makes the certificates count for the request to `url` on `handle`; `pem` must outlive the
// request. False when curl refused an option.
bool trust_extra_certificates(CURL* handle, const std::string& pem, std::string_view url);

}  // namespace kelvo
