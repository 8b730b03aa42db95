/*
 * Builds URL patterns from a string or a dictionary and tests URLs against them. Both ways in go
 * through process_init, which fills gaps from a base URL and then lays the given members over the
 * result, keeping pattern text as written but canonicalising the values of a URL to match. Parsing
 * then turns absent members into "*" and compiles the eight texts, protocol first, since the
 * protocol decides how the pathname is read. Matching pairs eight strings with the compiled
 * components by position, so the order of UrlPatternPart is shared by the enum, the array and both
 * matches functions.
 */
#include "url/url_pattern.h"

#include "url/url_parser.h"
#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_constructor_string.h"

namespace kelvo {

namespace {

enum class InitType { kPattern, kUrl };

// A base URL is plain text, so characters that mean something in pattern syntax get a backslash:
// the path "/a*b" becomes "/a\*b" and matches a literal star.
std::string escape_pattern_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string base_url_string(std::string_view value, InitType type) {
  return type == InitType::kPattern ? escape_pattern_text(value) : std::string(value);
}

// A pattern may also spell its leading slash as "\/" or "{/", which counts as absolute only in
// pattern mode. An empty pathname is relative.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Runs `canonicalize` on a dictionary input's value; pattern values are kept as written.
Result<std::string> for_init(std::string_view value, InitType type,
                             Result<std::string> (*canonicalize)(std::string_view)) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize(value);
}

// Members are filled in layers: empty strings in URL mode, then values inherited from the base,
// then those given in `init`, which overwrite both. In pattern mode an unset member stays nullopt,
// which UrlPattern::parse tells apart from an empty text.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  if (type == InitType::kUrl) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = "";
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return Error("Invalid base URL for URL pattern: " + *init.base_url);
    base = std::move(parsed.value());
    const bool protocol = init.protocol.has_value();
    const bool hostname = protocol || init.hostname;
    const bool port = hostname || init.port;
    const bool pathname = port || init.pathname;
    const bool search = pathname || init.search;
    const bool hash = search || init.hash;
    if (!protocol) result.protocol = base_url_string(base->scheme(), type);
    // A pattern does not take credentials from its base, so they end up as "*" unless `init` names
    // them.
    if (type != InitType::kPattern && !port && !init.username) {
      result.username = base_url_string(base->username(), type);
    }
    if (type != InitType::kPattern && !port && !init.username && !init.password) {
      result.password = base_url_string(base->password(), type);
    }
    if (!hostname) result.hostname = base_url_string(base->host(), type);
    // A base without a port yields an empty string rather than nullopt, so a pattern built on it
    // requires an empty port instead of getting a wildcard.
    if (!port) result.port = base->port() ? std::to_string(*base->port()) : std::string();
    if (!pathname) result.pathname = base_url_string(base->pathname(), type);
    if (!search) result.search = base_url_string(base->query().value_or(""), type);
    if (!hash) result.hash = base_url_string(base->fragment().value_or(""), type);
  }
  auto assign = [](std::optional<std::string>& target, Result<std::string> value) -> Result<void> {
    if (!value) return value.error();
    target = std::move(value.value());
    return success();
  };
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    if (auto r = assign(result.protocol, for_init(stripped, type, canonicalize_protocol)); !r)
      return r.error();
  }
  if (init.username) {
    if (auto r = assign(result.username, for_init(*init.username, type, canonicalize_username)); !r)
      return r.error();
  }
  if (init.password) {
    if (auto r = assign(result.password, for_init(*init.password, type, canonicalize_password)); !r)
      return r.error();
  }
  if (init.hostname) {
    if (auto r = assign(result.hostname, for_init(*init.hostname, type, canonicalize_hostname)); !r)
      return r.error();
  }
  if (init.port) {
    // The protocol was settled above and is passed along, because it decides which port is the
    // default. A pattern's port is compared with the default later, in UrlPattern::parse.
    if (type == InitType::kPattern) {
      result.port = *init.port;
    } else if (auto r = assign(result.port, canonicalize_port(*init.port, result.protocol)); !r) {
      return r.error();
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base's path: "c" on "/a/b"
    // gives "/a/c". An opaque base path has no such hierarchy and is not joined.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::kPattern) {
      result.pathname = pathname;
    } else {
      // Reads the protocol stored earlier, so this must come after it; an empty one is treated
      // like a special scheme.
      const bool special =
          !result.protocol || result.protocol->empty() || is_special_scheme(*result.protocol);
      auto canonical =
          special ? canonicalize_pathname(pathname) : canonicalize_opaque_pathname(pathname);
      if (auto r = assign(result.pathname, std::move(canonical)); !r) return r.error();
    }
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    if (auto r = assign(result.search, for_init(stripped, type, canonicalize_search)); !r)
      return r.error();
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    if (auto r = assign(result.hash, for_init(stripped, type, canonicalize_hash)); !r)
      return r.error();
  }
  return result;
}

// The opening bracket may be bare, inside a group or escaped. The answer picks the hostname
// encoder in UrlPattern::parse.
bool is_ipv6_hostname_pattern(std::string_view hostname) {
  return hostname.starts_with("[") || hostname.starts_with("{[") || hostname.starts_with("\\[");
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern,
                                     std::optional<std::string_view> base_url) {
  auto init = parse_constructor_string(pattern);
  if (!init) return init.error();
  if (!base_url && !init->protocol) {
    return Error("Relative URL pattern without a base URL: " + std::string(pattern));
  }
  // The base goes into the dictionary, so the other overload resolves it and both forms of pattern
  // follow the same path.
  if (base_url) init->base_url = std::string(*base_url);
  return parse(*init);
}

Result<UrlPattern> UrlPattern::parse(const UrlPatternInit& init) {
  auto processed = process_init(init, InitType::kPattern);
  if (!processed) return processed.error();
  UrlPatternInit& values = *processed;
  // After this loop the eight optionals hold a value, which the dereferences below rely on. A
  // pattern that gives only a hostname thus leaves protocol, port and path as wildcards.
  for (auto* member : {&values.protocol, &values.username, &values.password, &values.hostname,
                       &values.port, &values.pathname, &values.search, &values.hash}) {
    if (!*member) *member = "*";
  }
  if (is_special_scheme(*values.protocol) && default_port(*values.protocol) &&
      *values.port == std::to_string(*default_port(*values.protocol))) {
    values.port = "";
  }

  UrlPattern pattern;
  auto compile = [&pattern](UrlPatternPart part, const std::string& text,
                            const ComponentEncoder& encode,
                            PatternComponentOptions options) -> Result<void> {
    auto component = PatternComponent::compile(text, encode, options);
    if (!component) return component.error();
    pattern.components_[static_cast<std::size_t>(part)] = std::move(component.value());
    return success();
  };
  auto compiled_protocol = compile(UrlPatternPart::kProtocol, *values.protocol,
                                   canonicalize_protocol, kDefaultComponentOptions);
  if (!compiled_protocol) return compiled_protocol.error();
  // Paths are hierarchical when the protocol may be a special scheme, otherwise opaque.
  const bool special = matches_special_scheme(pattern.components_[0]);

  struct Step {
    UrlPatternPart part;
    // Refers into `processed`, which outlives the steps.
    const std::string& text;
    ComponentEncoder encode;
    PatternComponentOptions options;
  };
  const bool ipv6 = is_ipv6_hostname_pattern(*values.hostname);
  const Step steps[] = {
      {UrlPatternPart::kUsername, *values.username, canonicalize_username,
       kDefaultComponentOptions},
      {UrlPatternPart::kPassword, *values.password, canonicalize_password,
       kDefaultComponentOptions},
      {UrlPatternPart::kHostname, *values.hostname,
       ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname, kHostnameComponentOptions},
      {UrlPatternPart::kPort, *values.port,
       [](std::string_view value) { return canonicalize_port(value); }, kDefaultComponentOptions},
      {UrlPatternPart::kPathname, *values.pathname,
       special ? canonicalize_pathname : canonicalize_opaque_pathname,
       special ? kPathnameComponentOptions : kDefaultComponentOptions},
      {UrlPatternPart::kSearch, *values.search, canonicalize_search, kDefaultComponentOptions},
      {UrlPatternPart::kHash, *values.hash, canonicalize_hash, kDefaultComponentOptions},
  };
  for (const Step& step : steps) {
    if (auto compiled = compile(step.part, step.text, step.encode, step.options); !compiled) {
      return compiled.error();
    }
  }
  return pattern;
}

bool UrlPattern::matches_components(const std::array<std::string, 8>& values) const {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (!components_[i].matches(values[i])) return false;
  }
  return true;
}

bool UrlPattern::matches(const Url& url) const {
  // A null port, query or fragment is passed as an empty string, so a URL ending in a bare "?"
  // matches like one without a query.
  return matches_components({
      url.scheme(),
      url.username(),
      url.password(),
      url.host(),
      url.port() ? std::to_string(*url.port()) : std::string(),
      url.pathname(),
      url.query().value_or(""),
      url.fragment().value_or(""),
  });
}

bool UrlPattern::matches(const UrlPatternInit& input) const {
  auto processed = process_init(input, InitType::kUrl);
  // URL mode starts from eight empty strings, so the dereferences below find a value even for
  // members absent from `input`.
  if (!processed) return false;
  return matches_components({*processed->protocol, *processed->username, *processed->password,
                             *processed->hostname, *processed->port, *processed->pathname,
                             *processed->search, *processed->hash});
}

std::string UrlPattern::pattern_string(UrlPatternPart part) const {
  return components_[static_cast<std::size_t>(part)].pattern_string();
}

}  // namespace kelvo
