#pragma once
// The basic URL parser's state machine. Besides whole URLs it can run on one component of an
// existing URL from a given state, which is how the pattern matcher canonicalises its parts.

#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace kelvo {

enum class UrlParseState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);

  // Runs the state machine on `url` starting in `state_override`, as the URL setters do.
  static Result<void> parse_component(std::string_view input, Url& url,
                                      UrlParseState state_override);

  // A fresh URL record with only its scheme set (no host, empty path).
  static Url with_scheme(std::string_view scheme);
  // A fresh URL record with an opaque path that is the empty string.
  static Url with_opaque_path();
};

bool is_special_scheme(std::string_view scheme);

}  // namespace kelvo
