/*
 * Reads a Content-Length value strictly: digits with at most one plus sign before them, or no
 * result.
 */
#include <charconv>

#include "net/http_client.h"

namespace kelvo {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool visible = byte >= 0x20 && byte < 0x7F;
    if (!visible && byte != '\t') return std::nullopt;
  }
  // from_chars takes no plus sign. "+42" gives 42, while "+" and "++42" give nothing.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // A number past 64 bits gives nothing, not a clipped value.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

}  // namespace kelvo
