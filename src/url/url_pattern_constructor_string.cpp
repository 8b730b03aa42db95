#include "url/url_pattern_constructor_string.h"

#include <vector>

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_tokenizer.h"

namespace kelvo {

namespace {

// The protocol is itself a pattern, so "http*" has to be compiled and tried against the special
// schemes, not compared as text. A protocol that does not compile ends the whole parse with its
// error.
Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern) {
  auto component =
      PatternComponent::compile(protocol_pattern, canonicalize_protocol, kDefaultComponentOptions);
  if (!component) return component.error();
  return matches_special_scheme(*component);
}

// kInit lasts until a ":" shows that there is a protocol or the end shows that there is none,
// kAuthority until it is known whether a user name precedes the host. These two and kDone have no
// result field.
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// Good for one run: position, depths and result are never reset.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(decode_utf8_with_replacement(input)) {}

  Result<UrlPatternInit> run();

 private:
  // Lets a look-ahead go past the last token: it gets the end token, which the tokenizer always
  // appends.
  const PatternToken& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_char(std::size_t index, char32_t value) const {
    const PatternToken& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == PatternTokenType::kChar || token.type == PatternTokenType::kEscapedChar ||
           token.type == PatternTokenType::kInvalidChar;
  }
  bool is_char(char32_t value) const { return is_non_special_char(token_index_, value); }
  bool is_search_prefix() const {
    if (is_char('?')) return true;
    const PatternToken& token = tokens_[token_index_];
    if (token.value != U"?") return false;
    if (token_index_ == 0) return true;
    // After a group, name or wildcard a "?" is a modifier rather than the start of the search.
    const PatternTokenType previous = tokens_[token_index_ - 1].type;
    return previous != PatternTokenType::kName && previous != PatternTokenType::kRegexp &&
           previous != PatternTokenType::kClose && previous != PatternTokenType::kAsterisk;
  }
  std::string component_string() const {
    // Token indexes count code points, hence the slice of the decoded text. The current token is
    // left out, being the delimiter or the end.
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }
  std::optional<std::string>& field(State state) {
    switch (state) {
      case State::kProtocol:
        return result_.protocol;
      case State::kUsername:
        return result_.username;
      case State::kPassword:
        return result_.password;
      case State::kHostname:
        return result_.hostname;
      case State::kPort:
        return result_.port;
      case State::kPathname:
        return result_.pathname;
      case State::kSearch:
        return result_.search;
      case State::kHash:
        return result_.hash;
      default:
        return result_.base_url;  // never reached: the callers exclude the other states
    }
  }
  void change_state(State new_state, std::size_t skip);
  // An increment of 0 makes the loop look at the component's first token next instead of stepping
  // over it.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State new_state) {
    rewind();
    state_ = new_state;
  }
  // Must run while the current token is still the ":" after the protocol, as component_string()
  // stops there.
  Result<void> compute_protocol_matches_special_scheme() {
    auto matches = protocol_matches_special_scheme(component_string());
    if (!matches) return matches.error();
    protocol_matches_special_scheme_ = *matches;
    return success();
  }

  std::u32string input_;
  std::vector<PatternToken> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  // Above 0 inside "{...}", where no character ends a component.
  int group_depth_ = 0;
  // Above 0 inside "[...]": in "[::1]:80" only the last ":" starts the port.
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

// The text is stored under the state being left, so this has to happen before the token index
// moves past the delimiter.
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
    field(state_) = component_string();
  }
  if (state_ != State::kInit && new_state != State::kDone) {
    const bool before_hostname = state_ == State::kProtocol || state_ == State::kAuthority ||
                                 state_ == State::kUsername || state_ == State::kPassword;
    if (before_hostname &&
        (new_state == State::kPort || new_state == State::kPathname ||
         new_state == State::kSearch || new_state == State::kHash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    const bool before_pathname =
        before_hostname || state_ == State::kHostname || state_ == State::kPort;
    if (before_pathname && (new_state == State::kSearch || new_state == State::kHash) &&
        !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if ((before_pathname || state_ == State::kPathname) && new_state == State::kHash &&
        !result_.search) {
      result_.search = "";
    }
  }
  state_ = new_state;
  // The skip drops the delimiter, 3 tokens for "://" and 1 for "?" or "#"; it is 0 for the "/"
  // that a pathname keeps.
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

Result<UrlPatternInit> ConstructorStringParser::run() {
  auto tokenized = tokenize_pattern(input_, TokenizePolicy::kLenient);
  if (!tokenized) return tokenized.error();
  tokens_ = std::move(tokenized.value());

  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    const PatternToken& token = tokens_[token_index_];
    if (token.type == PatternTokenType::kEnd) {
      // No protocol was found, so the input is read again from its start as a hash, a search or a
      // pathname.
      if (state_ == State::kInit) {
        rewind();
        if (is_char('#')) {
          change_state(State::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          change_state(State::kPathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      // Neither "@" nor the start of a later component was met, so what was read is the host.
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::kDone, 0);
      break;
    }
    if (token.type == PatternTokenType::kOpen) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // The closing brace goes on to the switch, where it matches no delimiter.
    if (group_depth_ > 0) {
      if (token.type == PatternTokenType::kClose) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::kInit:
        if (is_char(':')) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_char(':')) {
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return computed.error();
          }
          State next = State::kPathname;
          std::size_t skip = 1;
          // "//" brings an authority whatever the scheme. A special scheme has one without it too,
          // so "https:*" reads "*" as the host; otherwise the pathname follows.
          if (is_non_special_char(token_index_ + 1, '/') &&
              is_non_special_char(token_index_ + 2, '/')) {
            next = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        // Whichever delimiter comes first decides: "@" means that user name and perhaps password
        // were read, the others that it was the host.
        if (is_char('@')) {
          rewind_and_set_state(State::kUsername);
        } else if (is_char('/') || is_search_prefix() || is_char('#')) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_char(':')) {
          change_state(State::kPassword, 1);
        } else if (is_char('@')) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_char('@')) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_char('[')) {
          ++ipv6_bracket_depth_;
        } else if (is_char(']')) {
          --ipv6_bracket_depth_;
        } else if (is_char(':') && ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_char('/')) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char('#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_char('/')) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char('#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char('#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_char('#')) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) result_.port = "";
  return result_;
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace kelvo
