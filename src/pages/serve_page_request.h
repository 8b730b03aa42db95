#pragma once
// Answers every request of the local origin from the compiled-in page table.

#include <memory>
#include <string_view>

#include "config/shell_config.h"
#include "platform/scheme.h"

namespace kelvo {

// Only the request's address is used. Answers for this system's local origin.
SchemeResponse servePageRequest(const ShellConfig& config, std::string_view request_url);

// The same for a given local origin ("app://localhost" here, "http://app.localhost" on Windows).
SchemeResponse serve_page_request_for_origin(const ShellConfig& config,
                                             std::string_view request_url,
                                             std::string_view local_origin);

// The local origin as the web views reach it, answered from the page table.
SchemeRegistration local_page_scheme(std::shared_ptr<const ShellConfig> config);

}  // namespace kelvo
