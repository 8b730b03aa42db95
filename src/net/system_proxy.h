#pragma once
// The system's proxy settings for one request.

#include <curl/curl.h>

#include <string_view>

namespace kelvo {

// Sets the proxy for the request to `url` on `handle` as the system's settings say. False when
// curl refused an option.
bool use_system_proxy(CURL* handle, std::string_view url);

}  // namespace kelvo
