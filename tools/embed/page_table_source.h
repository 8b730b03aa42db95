#pragma once
// Writes the C++ source that defines embedded_pages() from the compressed pages and their hashes.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct CompressedPage {
  std::string key;  // "/index.html"
  std::vector<std::uint8_t> brotli;
};

struct PageInlineHashes {
  std::string page_key;
  std::vector<std::string> hashes;
};

struct PageTable {
  std::vector<CompressedPage> pages;
  std::vector<std::string> script_hashes;
  std::vector<PageInlineHashes> inline_hashes;
};

std::string page_table_source(const PageTable& table);

}  // namespace kelvo
