/*
 * Prepares an HTML page and the Content-Security-Policy that goes with it. The configured policy
 * is split into directives, each nonce token in the page is replaced by a random number, and those
 * numbers and the given hashes are added to the script and style directives before the policy is
 * written out again. Text and policy belong together: each call draws new nonces, so the policy of
 * one call does not fit the page of another.
 */
#include "pages/page_policy.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/secure_random.h"

namespace kelvo {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Replaces each occurrence of `token` in `text` by a fresh nonce; returns the nonces in order.
std::vector<std::string> replace_tokens_with_nonces(std::string& text, std::string_view token) {
  // The token must not be empty, or the search would find it at the same place for ever.
  std::vector<std::string> nonces;
  std::size_t at = text.find(token);
  if (at == std::string::npos) return nonces;
  std::string out;
  out.reserve(text.size());
  // The end of the last token handled. Searching goes on from here in the old text, so an inserted
  // nonce is never searched itself.
  std::size_t copied = 0;
  for (; at != std::string::npos; at = text.find(token, copied)) {
    out.append(text, copied, at - copied);
    nonces.push_back(std::to_string(secure_random_u64()));
    out += nonces.back();
    copied = at + token.size();
  }
  out.append(text, copied);
  text = std::move(out);
  return nonces;
}

// Changes the first directive of that name, the one browsers obey when a name is repeated.
void allow_in_directive(std::vector<PolicyDirective>& directives, std::string_view name,
                        const std::vector<std::string>& nonces, std::span<const CspHash> hashes,
                        CspHashKind kind) {
  const bool has_hash = std::any_of(hashes.begin(), hashes.end(),
                                    [kind](const CspHash& hash) { return hash.kind == kind; });
  // With nothing to allow, no directive may be added: a new "script-src" would take the place of
  // "default-src" for scripts and change what the configured policy permits.
  if (nonces.empty() && !has_hash) return;

  auto directive = std::find_if(directives.begin(), directives.end(),
                                [name](const PolicyDirective& d) { return d.name == name; });
  if (directive == directives.end())
    directive = directives.insert(directives.end(), PolicyDirective{std::string(name), {}});
  auto& sources = directive->sources;
  // A directive made here starts without sources, and nonces or hashes alone would shut out the
  // site's own files loaded by plain URL.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.emplace_back("'self'");
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : hashes)
    if (hash.kind == kind) sources.emplace_back(hash.source);
}

}  // namespace

std::vector<PolicyDirective> parse_policy(std::string_view policy) {
  std::vector<PolicyDirective> directives;
  while (!policy.empty()) {
    // Without a further ";" the find gives npos, and the minimum turns that into the rest of the
    // text.
    const std::size_t end = std::min(policy.find(';'), policy.size());
    const std::string_view piece = trimmed(policy.substr(0, end));
    policy.remove_prefix(std::min(end + 1, policy.size()));
    // Skips what doubled or trailing semicolons leave: "img-src *; ;" gives one directive.
    if (piece.empty()) continue;

    const std::size_t name_end = std::min(piece.find(' '), piece.size());
    PolicyDirective directive{std::string(piece.substr(0, name_end)), {}};
    std::string_view rest = piece.substr(name_end);
    while (!rest.empty()) {
      const std::size_t space = std::min(rest.find(' '), rest.size());
      // A zero length comes from the space after the name or from doubled spaces, and must not
      // become an empty source.
      if (space > 0) directive.sources.emplace_back(rest.substr(0, space));
      rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    directives.push_back(std::move(directive));
  }
  return directives;
}

// A directive without sources is written as its bare name, and the separator stands only between
// directives, so an empty list gives an empty string.
std::string write_policy(const std::vector<PolicyDirective>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

SecuredPage secure_html_page(std::string page_text, std::string_view configured_policy,
                             std::span<const CspHash> hashes) {
  SecuredPage page{std::move(page_text), {}};
  auto directives = parse_policy(configured_policy);
  // Must run before the policy is written, as the nonces exist only once the tokens are replaced.
  // Scripts and styles have their own tokens, so a style nonce does not permit a script.
  const auto script_nonces = replace_tokens_with_nonces(page.text, kScriptNonceToken);
  allow_in_directive(directives, "script-src", script_nonces, hashes, CspHashKind::script);
  const auto style_nonces = replace_tokens_with_nonces(page.text, kStyleNonceToken);
  allow_in_directive(directives, "style-src", style_nonces, hashes, CspHashKind::style);
  page.policy = write_policy(directives);
  return page;
}

}  // namespace kelvo
