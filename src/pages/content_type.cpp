/*
 * Settles a page's type in a fixed order: text extensions, then the body's leading bytes, then a
 * few binary extensions, then HTML as the fallback. Both tables are searched with the same lowered
 * extension, so their keys must be in lower case.
 */
#include "pages/content_type.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "pages/content_sniff.h"

namespace kelvo {
namespace {

using TypeByExtension = std::pair<std::string_view, std::string_view>;

// Asked before the bytes, because these formats have no signature or a misleading one: an SVG file
// that starts with "<?xml" would otherwise become "text/xml".
constexpr std::array<TypeByExtension, 12> kTextTypes = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// Reached only when the bytes say nothing, so a PNG image named "a.mp4" is still sent as
// "image/png".
constexpr std::array<TypeByExtension, 4> kBinaryTypes = {{
    {"bin", "application/octet-stream"},
    {"ico", "image/vnd.microsoft.icon"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
}};

// The pointer leads into the table, not to the extension, so it outlives the caller's string; null
// means unknown.
template <std::size_t N>
const std::string_view* type_in(const std::array<TypeByExtension, N>& table,
                                std::string_view extension) {
  for (const auto& [known, type] : table)
    if (known == extension) return &type;
  return nullptr;
}

// A name without a "." is its own extension.
std::string lower_extension(std::string_view request_name) {
  // The last dot counts: "a.min.JS" gives "js". A name ending in a dot gives an empty extension,
  // which is in neither table.
  const std::size_t dot = request_name.rfind('.');
  std::string extension(dot == std::string_view::npos ? request_name
                                                      : request_name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension;
}

}  // namespace

std::string_view content_type_for(std::string_view request_name,
                                  std::span<const std::uint8_t> body) {
  const std::string extension = lower_extension(request_name);
  if (const auto* type = type_in(kTextTypes, extension)) return *type;
  if (const auto sniffed = sniff_content_type(body); sniffed && *sniffed != "text/plain")
    return *sniffed;
  if (const auto* type = type_in(kBinaryTypes, extension)) return *type;
  return "text/html";
}

}  // namespace kelvo
