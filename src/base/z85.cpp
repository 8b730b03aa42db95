/*
 * Converts between bytes and Z85 text, one group at a time. Each group of 4 bytes is read as a
 * big-endian 32-bit number and written as 5 base-85 digits, and decoding reverses this through a
 * lookup table computed at compile time. Empty input gives empty output both ways.
 */
#include "base/z85.h"

#include <array>

namespace kelvo {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  // -1 marks bytes outside the alphabet; 0 cannot, as it is the digit value of '0'.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDecodeTable = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return Error("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // The remainder yields the last digit first, so the group is filled from the back: bytes 00 00
    // 01 00 are 256 = 3 * 85 + 1 and become "00031".
    for (int k = 4; k >= 0; --k) {
      group[static_cast<std::size_t>(k)] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return Error("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs the
    // wider type for the range check below to work.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = kDecodeTable[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) {
        return Error("Z85 text has an invalid character at offset " + std::to_string(i + k));
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
      return Error("Z85 group at offset " + std::to_string(i) + " exceeds 32 bits");
    }
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace kelvo
