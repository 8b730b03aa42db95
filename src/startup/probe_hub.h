#pragma once
// One attempt to reach the hub: does its version endpoint answer right now?

#include <chrono>
#include <string>
#include <string_view>

#include "url/url.h"

namespace kelvo {

inline constexpr std::chrono::seconds kProbeTimeLimit{5};

// True when GET <hub origin>/api/version answers 2xx within the time limit with a body that
// contains "version" in double quotes. Every other outcome is "not reachable".
bool probe_hub(const Url& hub, std::string_view user_agent,
               const std::string& extra_trusted_cert_pem);

}  // namespace kelvo
