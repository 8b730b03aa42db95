/*
 * Encodes three bytes at a time into four symbols of six bits, and decodes through a reverse table
 * computed at compile time. Decoding takes two passes: the first checks the symbols and counts the
 * padding, so the second can rebuild the bytes without testing each table entry again.
 */
#include "base/base64.h"

#include <array>
#include <string>

namespace kelvo {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    // The cast to unsigned char matters where char is signed: a byte above 127 would otherwise
    // become a negative index when the table is read, so writing and reading use the same form.
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kDecodeTable = make_decode_table();

Error invalid_symbol(std::string_view text, std::size_t offset) {
  return Error("Invalid symbol " +
               std::to_string(static_cast<unsigned>(static_cast<unsigned char>(text[offset]))) +
               ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The byte 0x66 puts its upper six bits, 25, into "Z"; its last two bits, filled up with
    // zeros, make 32, "g", so the result is "Zg==".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Symbols come first so that a stray byte is named even when the length is wrong too.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    if (kDecodeTable[static_cast<unsigned char>(c)] == kInvalid) return invalid_symbol(text, i);
    if (padding > 0) return invalid_symbol(text, i);  // data after padding
  }
  if (text.size() % 4 != 0) return Error("Invalid input length");
  // Data after a "=" was refused above, so the padding is at the very end, where one group can
  // hold at most two; "====" stops here.
  if (padding > 2) return Error("Invalid padding");

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad_here = last ? padding : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - pad_here; ++k) {
      group |= static_cast<std::uint32_t>(kDecodeTable[static_cast<unsigned char>(text[i + k])])
               << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad_here < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pad_here < 1) out.push_back(static_cast<std::uint8_t>(group));
    // Bits beyond the last whole byte must be zero, else two texts would decode alike.
    const std::uint32_t stray_mask = pad_here == 2 ? 0xFFFF : pad_here == 1 ? 0xFF : 0;
    // In "Zh==" the h is 33, which makes the group 0x661000. The bit 0x1000 lies under the mask
    // 0xFFFF, so the error names offset 0 + 3 - 2 = 1, the last symbol before the padding.
    if ((group & stray_mask) != 0) return invalid_symbol(text, i + 3 - pad_here);
  }
  return out;
}

}  // namespace kelvo
