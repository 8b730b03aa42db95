/*
 * Turns pattern text into tokens in one pass from left to right, closed by a kEnd token. run()
 * chooses by the character at index_; name() and regexp() look ahead for the longer tokens. Every
 * token but the last goes through add(), which moves index_ on and so brings the loop to its end.
 * A malformed piece goes to tokenizing_error(), where the policy decides between failure and a
 * kInvalidChar token.
 */
#include "url/url_pattern_tokenizer.h"

namespace kelvo {

namespace {

bool is_ascii(char32_t c) {
  return c < 0x80;
}

// Names are refused by the matcher, so non-ASCII code points count as name characters
// without consulting the Unicode ID_Start and ID_Continue tables.
bool is_name_code_point(char32_t c, bool first) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
  return !first && ((c >= '0' && c <= '9') || c == 0x200C || c == 0x200D);
}

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<PatternToken>> run();

 private:
  // The token takes index_ before it moves, so it points at the opening "\", ":" or "(" even where
  // the value leaves that character out.
  void add(PatternTokenType type, std::size_t next, std::size_t value_pos, std::size_t length) {
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_pos, length))});
    index_ = next;
  }
  void add_single(PatternTokenType type) { add(type, index_ + 1, index_, 1); }
  // Returns false when the policy makes the error fatal.
  bool tokenizing_error(std::size_t next, std::size_t value_pos) {
    if (policy_ == TokenizePolicy::kStrict) return false;
    // Callers pass the position after the first character as next, so whatever follows it is
    // tokenised afresh.
    add(PatternTokenType::kInvalidChar, next, value_pos, 1);
    return true;
  }
  bool name();
  bool regexp();

  // A view: the text must outlive the tokenizer, while the tokens hold copies.
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::vector<PatternToken> tokens_;
};

bool Tokenizer::name() {
  const std::size_t start = index_ + 1;
  std::size_t position = start;
  while (position < input_.size() && is_name_code_point(input_[position], position == start)) {
    ++position;
  }
  // No name follows, as in "://" or in ":8080", since a digit cannot come first.
  if (position <= start) return tokenizing_error(start, index_);
  add(PatternTokenType::kName, position, start, position - start);
  return true;
}

// Finds the matching ")" by counting depth. Inner groups must open with "(?": "(a(?:b))" is one
// token with the body "a(?:b)", while "(a(b))" is an error.
bool Tokenizer::regexp() {
  int depth = 1;
  const std::size_t start = index_ + 1;
  std::size_t position = start;
  while (position < input_.size()) {
    const char32_t c = input_[position];
    if (!is_ascii(c)) return tokenizing_error(start, index_);
    if (position == start && c == '?') return tokenizing_error(start, index_);
    if (c == '\\') {
      if (position == input_.size() - 1 || !is_ascii(input_[position + 1])) {
        return tokenizing_error(start, index_);
      }
      // Steps over the escaped character as well, so "\)" does not close the group.
      position += 2;
      continue;
    }
    if (c == ')') {
      --depth;
      if (depth == 0) {
        ++position;
        break;
      }
    } else if (c == '(') {
      ++depth;
      if (position == input_.size() - 1 || input_[position + 1] != '?') {
        return tokenizing_error(start, index_);
      }
    }
    ++position;
  }
  if (depth != 0) return tokenizing_error(start, index_);
  // position is one past the ")". For "(a|b)" at index 0 it is 5 and start is 1, which gives 3;
  // "()" gives 0 and is refused.
  const std::size_t length = position - start - 1;
  if (length == 0) return tokenizing_error(start, index_);
  add(PatternTokenType::kRegexp, position, start, length);
  return true;
}

Result<std::vector<PatternToken>> Tokenizer::run() {
  const Error invalid("Invalid character in URL pattern");
  while (index_ < input_.size()) {
    const char32_t c = input_[index_];
    bool ok = true;
    switch (c) {
      case '*':
        add_single(PatternTokenType::kAsterisk);
        break;
      case '+':
      case '?':
        add_single(PatternTokenType::kOtherModifier);
        break;
      case '\\':
        if (index_ == input_.size() - 1) {
          ok = tokenizing_error(index_ + 1, index_);
        } else {
          add(PatternTokenType::kEscapedChar, index_ + 2, index_ + 1, 1);
        }
        break;
      case '{':
        add_single(PatternTokenType::kOpen);
        break;
      case '}':
        add_single(PatternTokenType::kClose);
        break;
      case ':':
        ok = name();
        break;
      case '(':
        ok = regexp();
        break;
      default:
        add_single(PatternTokenType::kChar);
        break;
    }
    if (!ok) return invalid;
  }
  // Its index is the input's length, so text that runs to the end can be measured up to it.
  tokens_.push_back({PatternTokenType::kEnd, input_.size(), {}});
  return std::move(tokens_);
}

}  // namespace

Result<std::vector<PatternToken>> tokenize_pattern(std::u32string_view input,
                                                   TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace kelvo
