#pragma once
// Recognises a body's type by its leading bytes, the way common file signatures are known.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvo {

// Binary formats by their magic numbers; then markup: HTML, XML ("text/xml") and shell scripts
// ("#!", "text/x-shellscript"). Nothing when the bytes match no signature.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

}  // namespace kelvo
