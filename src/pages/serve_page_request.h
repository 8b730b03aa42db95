#pragma once
// Answers every request of the local origin from the compiled-in page table.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/shell_config.h"

namespace kelvo {

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

// Only the request's address is used. Answers for this system's local origin.
PageResponse servePageRequest(const ShellConfig& config, std::string_view request_url);

// The same for a given local origin ("app://localhost" here, "http://app.localhost" on Windows).
PageResponse serve_page_request_for_origin(const ShellConfig& config, std::string_view request_url,
                                           std::string_view local_origin);

}  // namespace kelvo
