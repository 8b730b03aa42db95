// The settings reader must turn any JSON into settings or an error, never accept an endpoint
// that breaks the https rule.
#include <cstddef>
#include <cstdint>

#include "updater/updater_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto settings = kelvo::read_updater_settings(value);
  if (settings.ok() && !settings->dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : settings->endpoints)
      if (endpoint.scheme() != "https") __builtin_trap();
  }
  return 0;
}
