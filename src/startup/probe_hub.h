#pragma once
// One attempt to reach the hub: does its version endpoint answer right now?

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "url/url.h"

namespace kelvo {

class ConnectionShare;

inline constexpr std::chrono::seconds kProbeTimeLimit{5};

// True when GET <hub origin>/api/version answers 2xx within the time limit with a body that
// contains "version" in double quotes. Every other outcome is "not reachable".
// With `connections` it asks over a connection to the hub that is still open, if there is one.
bool probe_hub(const Url& hub, std::string_view user_agent,
               const std::string& extra_trusted_cert_pem,
               std::shared_ptr<ConnectionShare> connections = nullptr);

}  // namespace kelvo
