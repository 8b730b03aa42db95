#pragma once
// The compiled-in local pages: brotli-compressed files of laden/ keyed by path, and the CSP
// hashes of their scripts. The definition is generated at build time by tools/embed.

#include <cstddef>
#include <span>
#include <string_view>

namespace kelvo {

struct EmbeddedAsset {
  std::string_view key;                     // "/index.html"
  std::span<const unsigned char> brotli;    // one complete brotli stream
};

struct InlineScriptHashes {
  std::string_view page_key;                // "/index.html"
  std::span<const std::string_view> hashes; // "'sha256-…'" of each inline script
};

struct EmbeddedPages {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;  // one per script file
  std::span<const InlineScriptHashes> inline_hashes;

  const EmbeddedAsset* find(std::string_view key) const {
    for (const auto& asset : assets)
      if (asset.key == key) return &asset;
    return nullptr;
  }
};

// Defined in the generated source of the kelvo_embedded_pages library.
const EmbeddedPages& embedded_pages();

}  // namespace kelvo
