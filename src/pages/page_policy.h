#pragma once
// The Content-Security-Policy of a local HTML page: the configured policy with the page's script
// hashes and fresh nonces added, and the page's nonce tokens replaced by those nonces.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

inline constexpr std::string_view kScriptNonceToken = "__SHELL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__SHELL_STYLE_NONCE__";

enum class CspHashKind { script, style };

struct CspHash {
  std::string_view source;  // "'sha256-…'"
  CspHashKind kind = CspHashKind::script;
};

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
  bool operator==(const PolicyDirective&) const = default;
};

// Directives separated by ";", each trimmed; the name runs to the first space, the sources
// follow, separated by spaces. Empty pieces are dropped.
std::vector<PolicyDirective> parse_policy(std::string_view policy);

// "name source source; name source"; a directive without sources is its name alone.
std::string write_policy(const std::vector<PolicyDirective>& directives);

struct SecuredPage {
  std::string text;    // the page with every nonce token replaced
  std::string policy;  // the header value
};

// Every token occurrence gets its own nonce (a random 64-bit number in decimal). Nonces and
// hashes go into script-src or style-src after 'self', creating the directive if it is missing.
SecuredPage secure_html_page(std::string page_text, std::string_view configured_policy,
                             std::span<const CspHash> hashes);

}  // namespace kelvo
