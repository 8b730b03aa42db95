// Release manifests come from the network: any JSON must give a manifest or an error.
#include <cstddef>
#include <cstdint>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto manifest = kelvo::read_release_manifest(value);
  if (manifest.ok()) {
    // Whatever was accepted must satisfy the form rules the check relies on.
    if (!manifest->platforms && (!manifest->url || !manifest->signature)) __builtin_trap();
    static_cast<void>(manifest->version.to_string());
  }
  return 0;
}
