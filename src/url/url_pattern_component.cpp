#include "url/url_pattern_component.h"

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/url_pattern_tokenizer.h"

namespace kelvo {

namespace {

bool is_line_terminator(std::string_view input, std::size_t i) {
  const char c = input[i];
  if (c == '\n' || c == '\r') return true;
  // U+2028 and U+2029 as UTF-8
  return input.compare(i, 3, "\xE2\x80\xA8") == 0 || input.compare(i, 3, "\xE2\x80\xA9") == 0;
}

std::string escape_pattern_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct Piece {
  bool wildcard;
  std::string_view text;
};

// Literal pieces and "*" over bytes; UTF-8 literals can only match at code point boundaries.
bool glob_match(const std::vector<Piece>& pieces, std::string_view input) {
  std::size_t position = 0;
  std::size_t piece = 0;
  std::size_t star_piece = std::string::npos;
  std::size_t star_position = 0;
  while (true) {
    if (piece < pieces.size() && pieces[piece].wildcard) {
      star_piece = piece++;
      star_position = position;
      continue;
    }
    if (piece < pieces.size() && input.substr(position).starts_with(pieces[piece].text)) {
      position += pieces[piece].text.size();
      ++piece;
      continue;
    }
    if (piece == pieces.size() && position == input.size()) return true;
    if (star_piece == std::string::npos || star_position >= input.size()) return false;
    // Let the last wildcard take one more byte and try the rest again.
    position = ++star_position;
    piece = star_piece + 1;
  }
}

}  // namespace

Result<PatternComponent> PatternComponent::compile(std::string_view pattern,
                                                   const ComponentEncoder& encode,
                                                   PatternComponentOptions options) {
  const std::u32string code_points = decode_utf8_with_replacement(pattern);
  auto tokenized = tokenize_pattern(code_points, TokenizePolicy::kStrict);
  if (!tokenized) return Error(tokenized.error().text() + ": " + std::string(pattern));
  const std::vector<PatternToken>& tokens = *tokenized;

  PatternComponent component;
  component.options_ = options;
  std::string pending;
  auto flush_pending = [&]() -> Result<void> {
    if (pending.empty()) return success();
    auto encoded = encode(pending);
    if (!encoded) return encoded.error();
    pending.clear();
    component.parts_.push_back({false, std::move(encoded.value()), {}});
    return success();
  };
  auto unsupported = [&](const char* what) {
    return Error(std::string("URL pattern uses unsupported ") + what + ": " + std::string(pattern));
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const PatternToken& token = tokens[i];
    switch (token.type) {
      case PatternTokenType::kName:
        return unsupported("named groups");
      case PatternTokenType::kRegexp:
        return unsupported("regular expression groups");
      case PatternTokenType::kOpen:
      case PatternTokenType::kClose:
        return unsupported("groups in braces");
      case PatternTokenType::kOtherModifier:
        return unsupported("modifiers");
      case PatternTokenType::kInvalidChar:
        return Error("Invalid URL pattern: " + std::string(pattern));
      case PatternTokenType::kChar:
      case PatternTokenType::kEscapedChar:
      case PatternTokenType::kAsterisk: {
        std::string prefix;
        if (token.type == PatternTokenType::kChar &&
            tokens[i + 1].type == PatternTokenType::kAsterisk) {
          // A character just before "*" is the wildcard's prefix when it is the prefix code point.
          if (token.value[0] == options.prefix) {
            prefix = encode_utf8(token.value);
          } else {
            pending += encode_utf8(token.value);
          }
          ++i;
        } else if (token.type != PatternTokenType::kAsterisk) {
          pending += encode_utf8(token.value);
          break;
        }
        if (auto flushed = flush_pending(); !flushed) return flushed.error();
        const PatternTokenType next = tokens[i + 1].type;
        if (next == PatternTokenType::kAsterisk || next == PatternTokenType::kOtherModifier) {
          return unsupported("modifiers");
        }
        if (!prefix.empty()) {
          auto encoded = encode(prefix);
          if (!encoded) return encoded.error();
          prefix = std::move(encoded.value());
        }
        component.parts_.push_back({true, {}, std::move(prefix)});
        break;
      }
      case PatternTokenType::kEnd:
        if (auto flushed = flush_pending(); !flushed) return flushed.error();
        break;
    }
  }
  return component;
}

bool PatternComponent::matches(std::string_view input) const {
  // "*" stands for ".*" without the dotAll flag, and fixed text never holds a line
  // terminator, so no pattern matches an input that has one.
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (is_line_terminator(input, i)) return false;
  }
  std::vector<Piece> pieces;
  for (const Part& part : parts_) {
    if (part.wildcard) {
      if (!part.prefix.empty()) pieces.push_back({false, part.prefix});
      pieces.push_back({true, {}});
    } else {
      pieces.push_back({false, part.value});
    }
  }
  return glob_match(pieces, input);
}

std::string PatternComponent::pattern_string() const {
  std::string out;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& part = parts_[i];
    if (!part.wildcard) {
      out += escape_pattern_string(part.value);
      continue;
    }
    const Part* previous = i > 0 ? &parts_[i - 1] : nullptr;
    bool needs_grouping = false;
    if (part.prefix.empty() && previous && !previous->wildcard && !previous->value.empty() &&
        options_.prefix != 0 && static_cast<char32_t>(previous->value.back()) == options_.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) out += '{';
    out += escape_pattern_string(part.prefix);
    out += '*';  // "**" is refused, so a wildcard never directly follows another
    if (needs_grouping) out += '}';
  }
  return out;
}

bool matches_special_scheme(const PatternComponent& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

}  // namespace kelvo
