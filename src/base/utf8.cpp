/*
 * Decodes UTF-8 with one state machine and builds the public checks and conversions on it. decode
 * walks the bytes once and reports through two callbacks, one for code points and one for
 * ill-formed parts. The validator keeps only whether an error came, while the two lossy
 * conversions put U+FFFD in its place. append_utf8 goes the other way and writes one code point as
 * bytes.
 */
#include "base/utf8.h"

#include <cstdint>

namespace kelvo {
namespace {

// The WHATWG UTF-8 decoder: a byte that cannot continue the current sequence ends it with one
// U+FFFD and is then looked at again as the start of the next one.
// `emit` receives each decoded code point, `emit_error` each ill-formed subpart.
template <typename Emit, typename EmitError>
void decode(std::string_view bytes, Emit&& emit, EmitError&& emit_error) {
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  // Allowed range for the next continuation byte. Some lead bytes narrow it, so bad sequences are
  // rejected at their second byte.
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;

  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (bytes_needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        emit(static_cast<char32_t>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate.
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        // F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x07;
      } else {
        emit_error();
      }
      continue;
    }
    // i stays put here, so E2 82 41 gives one U+FFFD and then 'A'.
    if (byte < lower || byte > upper) {
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit_error();
      continue;  // the byte is read again
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      emit(code_point);
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
    }
  }
  // Input that ends inside a sequence counts as one error, however many of its bytes were seen.
  if (bytes_needed != 0) emit_error();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  decode(
      bytes, [](char32_t) {}, [&] { valid = false; });
  return valid;
}

std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode(
      bytes, [&](char32_t code_point) { append_utf8(out, code_point); },
      [&] { append_utf8(out, kReplacementCharacter); });
  return out;
}

std::u32string decode_utf8_with_replacement(std::string_view bytes) {
  std::u32string out;
  // Enough for any input, since each code point or replacement uses up at least one byte.
  out.reserve(bytes.size());
  decode(
      bytes, [&](char32_t code_point) { out += code_point; },
      [&] { out += kReplacementCharacter; });
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = kReplacementCharacter;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace kelvo
