#pragma once
// libcurl's process-wide set-up, done once, on first use.

namespace kelvo {

bool ensure_curl_initialized();

}  // namespace kelvo
