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

// Only the request's address is used.
PageResponse servePageRequest(const ShellConfig& config, std::string_view request_url);

}  // namespace kelvo
