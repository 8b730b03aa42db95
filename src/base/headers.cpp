/*
 * Looks headers up by scanning the list from the front, comparing names byte by byte with A to Z
 * folded to lower case.
 */
#include "base/headers.h"

#include <algorithm>

namespace kelvo {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

}  // namespace kelvo
