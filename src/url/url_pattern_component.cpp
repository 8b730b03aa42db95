/*
 * Compiles one component's pattern into a list of parts, fixed text or wildcards with an optional
 * prefix and suffix, and matches strings against it. The pattern is decoded and tokenised, then
 * PatternStringParser gathers neighbouring characters and runs them through the component's
 * encoder, so canonicalisation happens at compile time. Matching is then a byte comparison with
 * backtracking and expects input that is already canonical. The same parts can be written back as
 * pattern text.
 */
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

// `text` points into the component's parts, so pieces live no longer than one call of matches().
struct Piece {
  bool wildcard;
  std::string_view text;
};

// Literal pieces and "*" over bytes; UTF-8 literals can only match at code point boundaries.
bool glob_match(const std::vector<Piece>& pieces, std::string_view input) {
  // Only the latest wildcard is remembered: an earlier one need not grow, because the later one
  // can take up the extra bytes instead. With a wildcard followed by "a" on "aba", the "a" first
  // matches at 0 but leaves "ba" over; the wildcard then takes "a", where "b" fails, and then
  // "ab", after which the last "a" matches and the input is used up.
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
    // Without a wildcard to extend, or with one that already reaches the end, no other split is
    // left to try. star_position grows on each retry, so the loop ends.
    if (star_piece == std::string::npos || star_position >= input.size()) return false;
    // Let the last wildcard take one more byte and try the rest again.
    position = ++star_position;
    piece = star_piece + 1;
  }
}

}  // namespace

namespace {

// The standard's pattern parser, for the parts this matcher supports: fixed text and full
// wildcards ("*" or "(.*)"), optionally inside "{...}" without a modifier.
class PatternStringParser {
 public:
  // Keeps references to the tokens and the encoder, so both must outlive the parser; compile()
  // uses it within one expression.
  PatternStringParser(std::string_view pattern, const std::vector<PatternToken>& tokens,
                      const ComponentEncoder& encode, PatternComponentOptions options)
      : pattern_(pattern), tokens_(tokens), encode_(encode), options_(options) {}

  Result<std::vector<PatternComponent::Part>> run();

 private:
  // There is no bounds check here: the parser relies on a kEnd token closing the list, which run()
  // consumes last.
  const PatternToken* try_consume(PatternTokenType type) {
    if (tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // A wildcard, or nullptr; refuses names and regexps other than the full wildcard's.
  Result<const PatternToken*> try_consume_wildcard() {
    if (try_consume(PatternTokenType::kName)) return unsupported("named groups");
    if (const PatternToken* regexp = try_consume(PatternTokenType::kRegexp)) {
      if (regexp->value != U".*") return unsupported("regular expression groups");
      return regexp;
    }
    return try_consume(PatternTokenType::kAsterisk);
  }
  Result<void> refuse_modifier() {
    if (tokens_[index_].type == PatternTokenType::kOtherModifier ||
        tokens_[index_].type == PatternTokenType::kAsterisk) {
      return unsupported("modifiers");
    }
    return success();
  }
  std::string consume_text() {
    std::string text;
    while (true) {
      const PatternToken* token = try_consume(PatternTokenType::kChar);
      if (!token) token = try_consume(PatternTokenType::kEscapedChar);
      if (!token) return text;
      text += encode_utf8(token->value);
    }
  }
  // Neighbouring text is encoded as one run, because its canonical form can depend on context:
  // "/a/../b" collapses only if the encoder sees it whole.
  Result<void> flush_pending() {
    if (pending_.empty()) return success();
    auto encoded = encode_(pending_);
    if (!encoded) return encoded.error();
    pending_.clear();
    // Text that canonicalises to nothing (tabs, newlines) leaves no part: an empty part would
    // be written back as "**", which reads as a wildcard with a modifier.
    if (!encoded->empty()) parts_.push_back({false, std::move(encoded.value()), {}, {}});
    return success();
  }
  Result<void> add_wildcard(const std::string& prefix, const std::string& suffix);
  Error unsupported(const char* what) const {
    return Error(std::string("URL pattern uses unsupported ") + what + ": " +
                 std::string(pattern_));
  }

  std::string_view pattern_;
  const std::vector<PatternToken>& tokens_;
  const ComponentEncoder& encode_;
  PatternComponentOptions options_;
  std::size_t index_ = 0;
  std::string pending_;
  std::vector<PatternComponent::Part> parts_;
};

Result<void> PatternStringParser::add_wildcard(const std::string& prefix,
                                               const std::string& suffix) {
  // Text gathered before the wildcard has to become a part first, or the parts would be out of
  // order.
  if (auto flushed = flush_pending(); !flushed) return flushed;
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return encoded_prefix.error();
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return encoded_suffix.error();
  parts_.push_back(
      {true, {}, std::move(encoded_prefix.value()), std::move(encoded_suffix.value())});
  return success();
}

Result<std::vector<PatternComponent::Part>> PatternStringParser::run() {
  while (index_ < tokens_.size()) {
    const PatternToken* char_token = try_consume(PatternTokenType::kChar);
    auto wildcard = try_consume_wildcard();
    if (!wildcard) return wildcard.error();
    if (*wildcard) {
      std::string prefix = char_token ? encode_utf8(char_token->value) : std::string();
      // Only the prefix code point ("/" in paths) belongs to the wildcard; anything else is text.
      if (!prefix.empty() && char_token->value[0] != options_.prefix) {
        pending_ += prefix;
        prefix.clear();
      }
      if (auto refused = refuse_modifier(); !refused) return refused.error();
      if (auto added = add_wildcard(prefix, {}); !added) return added.error();
      continue;
    }
    const PatternToken* fixed =
        char_token ? char_token : try_consume(PatternTokenType::kEscapedChar);
    if (fixed) {
      pending_ += encode_utf8(fixed->value);
      continue;
    }
    if (try_consume(PatternTokenType::kOpen)) {
      // For "{a*b}" this reads "a", the wildcard and "b". Without a wildcard the first call takes
      // the whole text and `suffix` stays empty, which is why only `prefix` is kept below.
      const std::string prefix = consume_text();
      auto group_wildcard = try_consume_wildcard();
      if (!group_wildcard) return group_wildcard.error();
      const std::string suffix = consume_text();
      if (!try_consume(PatternTokenType::kClose)) {
        return tokens_[index_].type == PatternTokenType::kOpen
                   ? unsupported("nested groups")
                   : Error("Unclosed group in URL pattern: " + std::string(pattern_));
      }
      if (auto refused = refuse_modifier(); !refused) return refused.error();
      if (!*group_wildcard) {
        pending_ += prefix;  // a group of fixed text without a modifier is just that text
        continue;
      }
      if (auto added = add_wildcard(prefix, suffix); !added) return added.error();
      continue;
    }
    // What remains is the end or a token with no place here, such as a stray "}"; the last run of
    // text is flushed first.
    if (auto flushed = flush_pending(); !flushed) return flushed.error();
    if (!try_consume(PatternTokenType::kEnd)) {
      return tokens_[index_].type == PatternTokenType::kOtherModifier
                 ? unsupported("modifiers")
                 : Error("Invalid URL pattern: " + std::string(pattern_));
    }
  }
  // Moves the list out of the parser, so run() works once per instance.
  return std::move(parts_);
}

}  // namespace

Result<PatternComponent> PatternComponent::compile(std::string_view pattern,
                                                   const ComponentEncoder& encode,
                                                   PatternComponentOptions options) {
  const std::u32string code_points = decode_utf8_with_replacement(pattern);
  auto tokenized = tokenize_pattern(code_points, TokenizePolicy::kStrict);
  if (!tokenized) return Error(tokenized.error().text() + ": " + std::string(pattern));
  auto parts = PatternStringParser(pattern, *tokenized, encode, options).run();
  if (!parts) return parts.error();
  PatternComponent component;
  component.parts_ = std::move(parts.value());
  component.options_ = options;
  return component;
}

bool PatternComponent::matches(std::string_view input) const {
  // "*" stands for ".*" without the dotAll flag, and fixed text never holds a line
  // terminator, so no pattern matches an input that has one.
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (is_line_terminator(input, i)) return false;
  }
  // Matching is anchored at both ends. A wildcard becomes three pieces, and an empty literal
  // matches without moving on. A component with no parts accepts just the empty string, as an
  // empty port pattern does.
  std::vector<Piece> pieces;
  for (const Part& part : parts_) {
    if (part.wildcard) {
      pieces.push_back({false, part.prefix});
      pieces.push_back({true, {}});
      pieces.push_back({false, part.suffix});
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
    const bool prefix_is_prefix_code_point =
        part.prefix.size() == 1 && options_.prefix != 0 &&
        static_cast<char32_t>(part.prefix[0]) == options_.prefix;
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_prefix_code_point);
    // Braces keep a preceding "/" of fixed text from turning into the wildcard's prefix.
    if (!needs_grouping && part.prefix.empty() && previous && !previous->wildcard &&
        !previous->value.empty() && options_.prefix != 0 &&
        static_cast<char32_t>(previous->value.back()) == options_.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) out += '{';
    out += escape_pattern_string(part.prefix);
    // Right after another wildcard a "*" would read as a modifier.
    const bool star = !previous || !previous->wildcard || needs_grouping || !part.prefix.empty();
    // The pattern "*(.*)" parses into two wildcards and is written back the same way, since "**"
    // would be refused.
    out += star ? "*" : "(.*)";
    out += escape_pattern_string(part.suffix);
    if (needs_grouping) out += '}';
  }
  return out;
}

// True for patterns such as "*" or "http*", which cover at least one of the listed schemes, so the
// pathname is then compiled as hierarchical; "data" gives false.
bool matches_special_scheme(const PatternComponent& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

}  // namespace kelvo
