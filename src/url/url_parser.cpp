/*
 * Reads URL text one code point at a time with a state machine and fills in a Url, either a new
 * one against an optional base or one component of an existing one. The UrlParser entry points
 * clean the input, then run() calls step() until a handler fails, returns early or has handled the
 * end of input. Handlers share state_, pointer_ and buffer_: they collect code points, write the
 * finished part to the Url and choose the next state. Decrementing pointer_ makes the next state
 * read the same code point again.
 */
#include "url/url_parser.h"

#include <array>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace kelvo {

namespace {

using State = UrlParseState;

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The drive letter must be a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only s is folded, so `lower` must already be lower-case ASCII.
bool equals_ignoring_ascii_case(std::u32string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (to_ascii_lower(s[i]) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::u32string_view s) {
  return s == U"." || equals_ignoring_ascii_case(s, "%2e");
}

// The buffer holds undecoded input, so escaped dots have to be recognised here; otherwise "%2E%2e"
// would be stored as an ordinary segment instead of going up one level.
bool is_double_dot_segment(std::u32string_view s) {
  return s == U".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}

}  // namespace

// The comparison is case-sensitive; it works because scheme() lower-cases the scheme before
// storing it. Special schemes also treat '\' as '/' and refuse an empty host, except for file.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// One run of the state machine over one input.
class UrlStateMachine {
 public:
  // Holds url by reference and base by pointer, so both must outlive the run. Without an override
  // the run begins at the scheme.
  UrlStateMachine(std::u32string input, Url& url, const Url* base,
                  std::optional<State> state_override)
      : input_(std::move(input)), url_(url), base_(base), override_(state_override) {
    state_ = state_override.value_or(State::kSchemeStart);
  }

  Result<void> run();

 private:
  // kContinue moves on to the next code point, kReturn ends the run early as a success, and kFail
  // ends it with error_.
  enum class Step { kContinue, kReturn, kFail };

  // Any index outside the input gives kEndOfInput, so handlers can look ahead with at(pointer_ +
  // 1) without a bounds check.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? input_[static_cast<std::size_t>(i)]
               : kEndOfInput;
  }
  std::u32string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::u32string_view(input_).substr(next) : std::u32string_view();
  }
  std::u32string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::u32string_view(input_).substr(here) : std::u32string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool includes_credentials() const { return !url_.username_.empty() || !url_.password_.empty(); }
  // Goes up one level, but never above a drive letter: the file path "/C:/.." ends as "/C:/", not
  // "/". An empty path stays empty.
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }
  Step fail(const char* reason) {
    error_ = reason;
    return Step::kFail;
  }

  Step step(char32_t c);
  Step scheme_start(char32_t c);
  Step scheme(char32_t c);
  Step no_scheme(char32_t c);
  Step relative(char32_t c);
  Step authority(char32_t c);
  Step host(char32_t c);
  Step port(char32_t c);
  Step file(char32_t c);
  Step file_slash(char32_t c);
  Step file_host(char32_t c);
  Step path_start(char32_t c);
  Step path(char32_t c);
  Step opaque_path(char32_t c);
  Step query(char32_t c);

  std::u32string input_;
  Url& url_;
  const Url* base_;
  std::optional<State> override_;
  State state_;
  // Signed because it can be -1 for a moment, when a handler steps back from the first code point
  // or scheme() restarts; run() then increments it to 0.
  std::ptrdiff_t pointer_ = 0;
  // Raw code points of the part being read. States expect it empty on entry, except path() when
  // file_host() hands it a drive letter.
  std::u32string buffer_;
  bool at_sign_seen_ = false;
  // While set, ':' belongs to the host, as in "[::1]:80", where only the last colon starts the
  // port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  const char* error_ = "Invalid URL";
};

Result<void> UrlStateMachine::run() {
  while (true) {
    const Step result = step(at(pointer_));
    if (result == Step::kFail) return Error(error_);
    if (result == Step::kReturn) return success();
    // Tested after the step and before the increment, so the end of input gets a step of its own.
    // A handler that decremented pointer_ there fails this test, and the next state sees the end
    // too. The signed cast keeps a pointer_ of -1 from comparing as a huge number.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return success();
    ++pointer_;
  }
}

UrlStateMachine::Step UrlStateMachine::step(char32_t c) {
  switch (state_) {
    case State::kSchemeStart:
      return scheme_start(c);
    case State::kScheme:
      return scheme(c);
    case State::kNoScheme:
      return no_scheme(c);
    // Reached when the input repeats the base's special scheme: "http:x" is then relative to the
    // base, while "//" after the colon starts a new authority.
    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && at(pointer_ + 1) == '/') {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::kRelative;
        --pointer_;
      }
      return Step::kContinue;
    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      return Step::kContinue;
    case State::kRelative:
      return relative(c);
    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        // Only relative() leads here, so base_ is not null. The path is not copied, because input
        // starting with a single slash replaces it entirely.
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
        state_ = State::kPath;
        --pointer_;
      }
      return Step::kContinue;
    // The slashes after a special scheme are lenient: none, one or many all lead to the authority,
    // because this state steps back when "//" is missing and the next one skips any extra slashes.
    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(pointer_ + 1) == '/') {
        ++pointer_;
      } else {
        --pointer_;
      }
      return Step::kContinue;
    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --pointer_;
      }
      return Step::kContinue;
    case State::kAuthority:
      return authority(c);
    case State::kHost:
    case State::kHostname:
      return host(c);
    case State::kPort:
      return port(c);
    case State::kFile:
      return file(c);
    case State::kFileSlash:
      return file_slash(c);
    case State::kFileHost:
      return file_host(c);
    case State::kPathStart:
      return path_start(c);
    case State::kPath:
      return path(c);
    case State::kOpaquePath:
      return opaque_path(c);
    case State::kQuery:
      return query(c);
    case State::kFragment:
      if (c != kEndOfInput) {
        // The other states set an empty fragment before coming here; a component run can start
        // here with none.
        if (!url_.fragment_) url_.fragment_.emplace();
        append_percent_encoded(*url_.fragment_, c, PercentEncodeSet::kFragment);
      }
      return Step::kContinue;
  }
  return fail("Invalid parser state");
}

UrlStateMachine::Step UrlStateMachine::scheme_start(char32_t c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(to_ascii_lower(c));
    state_ = State::kScheme;
  } else if (!override_) {
    // Stepping back lets no_scheme() see this code point, which may be the '/', '?' or '#' of a
    // relative reference.
    state_ = State::kNoScheme;
    --pointer_;
  } else {
    return fail("Invalid scheme");
  }
  return Step::kContinue;
}

// Collects the scheme up to ':'. With an override the ':' is required, since the end of input
// fails like any other unexpected code point.
UrlStateMachine::Step UrlStateMachine::scheme(char32_t c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(to_ascii_lower(c));
    return Step::kContinue;
  }
  if (c == ':') {
    const std::string new_scheme = encode_utf8(buffer_);
    if (override_) {
      // A scheme change is dropped, with success and the URL untouched, if it would cross between
      // special and non-special, move to file with credentials or a port present, or leave file
      // with an empty host.
      if (special() != is_special_scheme(new_scheme)) return Step::kReturn;
      if ((includes_credentials() || url_.port_) && new_scheme == "file") return Step::kReturn;
      if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) return Step::kReturn;
    }
    url_.scheme_ = new_scheme;
    if (override_) {
      // A port stored under the old scheme may be the new one's default: port 443 under http
      // becomes null on a change to https.
      if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
      return Step::kReturn;
    }
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (at(pointer_ + 1) == '/') {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      // No slash after a non-special scheme means an opaque path, as in "mailto:x"; opaque_path()
      // then appends to this single entry.
      url_.opaque_path_ = true;
      url_.path_.assign(1, std::string());
      state_ = State::kOpaquePath;
    }
    return Step::kContinue;
  }
  if (!override_) {
    buffer_.clear();
    state_ = State::kNoScheme;
    // What looked like a scheme was not one, so reading starts over: "a/b" collects 'a', meets '/'
    // and is read again from 'a' as a relative reference. run() raises the -1 to 0.
    pointer_ = -1;
    return Step::kContinue;
  }
  return fail("Invalid scheme");
}

UrlStateMachine::Step UrlStateMachine::no_scheme(char32_t c) {
  // A base with an opaque path has no segments to resolve against, so it accepts nothing but a
  // fragment.
  if (!base_ || (base_->opaque_path_ && c != '#'))
    return fail("Relative URL without a usable base");
  if (base_->opaque_path_ && c == '#') {
    url_.scheme_ = base_->scheme_;
    url_.path_ = base_->path_;
    url_.opaque_path_ = true;
    url_.query_ = base_->query_;
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (base_->scheme_ != "file") {
    state_ = State::kRelative;
    --pointer_;
  } else {
    state_ = State::kFile;
    --pointer_;
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::relative(char32_t c) {
  url_.scheme_ = base_->scheme_;
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::kRelativeSlash;
    return Step::kContinue;
  }
  // Everything but the fragment is inherited first, and the branches below then drop what the
  // input replaces. Empty input therefore yields the base without its fragment.
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  url_.host_ = base_->host_;
  url_.port_ = base_->port_;
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  if (c == '?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (c == '#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (c != kEndOfInput) {
    // The last base segment gives way to the input: base "/a/b" with "c" becomes "/a/c".
    url_.query_.reset();
    shorten_path();
    state_ = State::kPath;
    --pointer_;
  }
  return Step::kContinue;
}

// Looks for credentials. Each '@' shows that the buffer before it was credentials, while text
// after the last '@' is the host and port, which this state only measures and leaves for host() to
// read again.
UrlStateMachine::Step UrlStateMachine::authority(char32_t c) {
  if (c == '@') {
    // An earlier '@' turned out to be part of the credentials, so it is put back escaped: "a@b@h"
    // gives the user name "a%40b" and the host "h".
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t code_point : buffer_) {
      // Only the first ':' separates name from password; later ones are escaped, so "u:p:q@h" has
      // the password "p%3Aq". The flag lasts across several '@'.
      if (code_point == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                             PercentEncodeSet::kUserinfo);
    }
    buffer_.clear();
  } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return fail("Missing host after credentials");
    // Rewinds to the start of the host. With "h:80" buffered and the delimiter at index 11,
    // pointer_ becomes 11 - 5 = 6, and run() raises it to 7, where 'h' stands.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
  } else {
    buffer_.push_back(c);
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::host(char32_t c) {
  // A file host has its own rules, such as allowing it to be empty, so a component run on a file
  // URL moves to file_host().
  if (override_ && url_.scheme_ == "file") {
    --pointer_;
    state_ = State::kFileHost;
  } else if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail("Missing host");
    if (override_ == State::kHostname) return fail("Port given where only a host may be");
    // The second argument selects opaque-host parsing for non-special schemes. The stored host
    // changes only after the parse succeeds.
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return fail("Invalid host");
    url_.host_ = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPort;
  } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    // The delimiter is not part of the host; path_start() has to read it again.
    --pointer_;
    if (special() && buffer_.empty()) return fail("Missing host");
    // Credentials or a port cannot stand without a host, so a request to empty the host is dropped
    // and the run ends as a success.
    if (override_ && buffer_.empty() && (includes_credentials() || url_.port_)) {
      return Step::kReturn;
    }
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return fail("Invalid host");
    url_.host_ = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPathStart;
    if (override_) return Step::kReturn;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(c);
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::port(char32_t c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(c);
    return Step::kContinue;
  }
  // With an override any non-digit ends the number, so "80abc" sets port 80; in a full parse it
  // fails.
  if (c == kEndOfInput || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
      override_) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char32_t digit : buffer_) {
        value = value * 10 + (digit - '0');
        // Checked after every digit, so value cannot overflow however long the input is: "99999"
        // fails on its fifth digit, while leading zeros do no harm.
        if (value > 65535) return fail("Port out of range");
      }
      const auto port_value = static_cast<std::uint16_t>(value);
      // Default ports are stored as null; serialization and origin comparison rely on it.
      if (default_port(url_.scheme_) == port_value) {
        url_.port_.reset();
      } else {
        url_.port_ = port_value;
      }
      buffer_.clear();
      if (override_) return Step::kReturn;
    }
    // A component run gets here only without digits, which is an error. In a full parse an empty
    // port, as in "h:/", is accepted.
    if (override_) return fail("Invalid port");
    state_ = State::kPathStart;
    --pointer_;
    return Step::kContinue;
  }
  return fail("Invalid port");
}

UrlStateMachine::Step UrlStateMachine::file(char32_t c) {
  url_.scheme_ = "file";
  // Empty rather than null, so that href() still writes "//" after "file:".
  url_.host_ = std::string();
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
  } else if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      url_.query_ = std::string();
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::kFragment;
    } else if (c != kEndOfInput) {
      url_.query_.reset();
      // A drive letter in the input replaces the whole base path; anything else replaces just its
      // last segment.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::kPath;
      --pointer_;
    }
  } else {
    state_ = State::kPath;
    --pointer_;
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::file_slash(char32_t c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return Step::kContinue;
  }
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    // A path from the root stays on the base's drive: "/x" against "/C:/a" gives "/C:/x", unless
    // the input names a drive itself.
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
        is_normalized_windows_drive_letter(base_->path_[0])) {
      url_.path_.push_back(base_->path_[0]);
    }
  }
  state_ = State::kPath;
  --pointer_;
  return Step::kContinue;
}

// Collects the text after "//" up to a delimiter, then decides whether it is a drive letter, an
// empty host or a real one. No port is split off, so a ':' goes to parse_host with the rest.
UrlStateMachine::Step UrlStateMachine::file_host(char32_t c) {
  if (c == kEndOfInput || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first path segment.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host_ = std::string();
      if (override_) return Step::kReturn;
      state_ = State::kPathStart;
    } else {
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return fail("Invalid host");
      // For file URLs "localhost" means the same as no host and is stored as empty.
      if (parsed.value() == "localhost") parsed.value().clear();
      url_.host_ = std::move(parsed.value());
      if (override_) return Step::kReturn;
      buffer_.clear();
      state_ = State::kPathStart;
    }
  } else {
    buffer_.push_back(c);
  }
  return Step::kContinue;
}

// Gives special URLs a path even when the input has none: at the end of input it steps back, and
// path() then stores one empty segment, printed as "/". A non-special URL keeps an empty path in a
// full parse.
UrlStateMachine::Step UrlStateMachine::path_start(char32_t c) {
  if (special()) {
    state_ = State::kPath;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!override_ && c == '?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (!override_ && c == '#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (c != kEndOfInput) {
    state_ = State::kPath;
    if (c != '/') --pointer_;
  } else if (override_ && !url_.host_) {
    url_.path_.emplace_back();
  }
  return Step::kContinue;
}

// Collects one segment and stores it at a slash or at the end of the path. With an override '?'
// and '#' are ordinary text and are escaped as "%3F" and "%23".
UrlStateMachine::Step UrlStateMachine::path(char32_t c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEndOfInput || slash || (!override_ && (c == '?' || c == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // A dot segment at the very end leaves a trailing slash, made by an empty segment: "/a/b/.."
      // gives "/a/" and "/a/." gives "/a/". When a slash follows, the next segment takes that
      // place.
      if (!slash) url_.path_.emplace_back();
    } else if (is_single_dot_segment(buffer_) && !slash) {
      url_.path_.emplace_back();
    } else if (!is_single_dot_segment(buffer_)) {
      // Only the first segment of a file path can be a drive, and '|' becomes ':' because
      // shorten_path() and file_slash() recognise only the "C:" form.
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      std::string segment;
      for (char32_t code_point : buffer_) {
        append_percent_encoded(segment, code_point, PercentEncodeSet::kPath);
      }
      url_.path_.push_back(std::move(segment));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query_ = std::string();
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::kFragment;
    }
  } else {
    buffer_.push_back(c);
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::opaque_path(char32_t c) {
  if (url_.path_.empty()) url_.path_.emplace_back();
  std::string& opaque = url_.path_[0];
  if (c == '?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (c == '#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (c == ' ') {
    const char32_t next = at(pointer_ + 1);
    // A space just before '?' or '#' is escaped so that it does not end up last in the path, where
    // it could be trimmed once the query or fragment is gone. Other spaces stay as they are.
    opaque += (next == '?' || next == '#') ? "%20" : " ";
  } else if (c != kEndOfInput) {
    append_percent_encoded(opaque, c, PercentEncodeSet::kC0Control);
  }
  return Step::kContinue;
}

UrlStateMachine::Step UrlStateMachine::query(char32_t c) {
  if ((!override_ && c == '#') || c == kEndOfInput) {
    // Special schemes also escape the apostrophe. The buffer is encoded in one go at the end, so
    // the scheme decides the set for the whole query.
    const auto set = special() ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery;
    // A component run may start with a null query; if one is present, the new text is appended to
    // it.
    if (!url_.query_) url_.query_.emplace();
    for (char32_t code_point : buffer_) append_percent_encoded(*url_.query_, code_point, set);
    buffer_.clear();
    if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::kFragment;
    }
  } else {
    buffer_.push_back(c);
  }
  return Step::kContinue;
}

namespace {

// Decodes the input and drops tabs and line breaks wherever they stand, so a newline inside a
// scheme or host simply vanishes. Only a full parse trims controls and spaces at both ends; in a
// component they are kept as content.
std::u32string prepare_input(std::string_view bytes, bool trim) {
  std::u32string code_points = decode_utf8_with_replacement(bytes);
  std::size_t begin = 0;
  std::size_t end = code_points.size();
  if (trim) {
    while (begin < end && is_c0_control_or_space(code_points[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(code_points[end - 1])) --end;
  }
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = code_points[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// The Url is built locally and returned only on success, so a failed parse exposes no half-filled
// result.
Result<Url> UrlParser::parse(std::string_view input, const Url* base) {
  Url url;
  UrlStateMachine machine(prepare_input(input, true), url, base, std::nullopt);
  auto outcome = machine.run();
  if (!outcome) return outcome.error();
  return url;
}

// Runs without a base, so the override must not be a state that reads base_ unchecked, such as
// kRelative. It writes straight into url: path, query and fragment are appended to what is there,
// so clear the old value before replacing it. Parts set before a failure stay set: "h:x" from
// kHost stores the host, then fails on the port. Pass a copy if the old value must survive.
Result<void> UrlParser::parse_component(std::string_view input, Url& url,
                                        UrlParseState state_override) {
  UrlStateMachine machine(prepare_input(input, false), url, nullptr, state_override);
  return machine.run();
}

// Stores the scheme as given, so pass it in lower case or it will not count as special.
Url UrlParser::with_scheme(std::string_view scheme) {
  Url url;
  url.scheme_ = std::string(scheme);
  return url;
}

// Has one empty path entry, the form in which pathname() and opaque_path() expect an opaque path.
Url UrlParser::with_opaque_path() {
  Url url;
  url.opaque_path_ = true;
  url.path_.assign(1, std::string());
  return url;
}

}  // namespace kelvo
