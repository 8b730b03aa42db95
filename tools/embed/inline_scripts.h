#pragma once
// Finds the inline scripts of an HTML page, whose hashes the page's policy must allow.

#include <string_view>
#include <vector>

namespace kelvo {

// The text of every <script> element without a src attribute, in document order. Comments,
// attribute values and the contents of raw-text elements (style, textarea, title, ...) are
// skipped, so a "<script" inside them is not taken for an element.
std::vector<std::string_view> inline_script_bodies(std::string_view html);

}  // namespace kelvo
