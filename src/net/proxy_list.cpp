/*
 * Chooses the proxy for one request from two text lists. The bypass list is checked first, and a
 * match there means a direct connection whatever the proxy list says. Otherwise an entry for the
 * request's scheme wins over one without a scheme. Both lists pass through the same splitter, and
 * hosts and schemes through the same wildcard matcher.
 */
#include "net/proxy_list.h"

#include <vector>

namespace kelvo {
namespace {

// The items are views into the list, which must outlive them. Neighbouring separators give no
// empty item: "a; b" yields "a" and "b".
std::vector<std::string_view> split_list(std::string_view list) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of("; \t\r\n", start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A pattern with "*" for any run of characters, without case.
bool matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  return !text.empty() && lower(pattern.front()) == lower(text.front()) &&
         matches(pattern.substr(1), text.substr(1));
}

bool bypassed(std::string_view bypass_list, std::string_view host) {
  for (const auto entry : split_list(bypass_list)) {
    // "<local>": host names without a dot, as intranet names are.
    if (entry == "<local>") {
      // The colon test keeps IPv6 addresses such as "::1", which have no dot, from counting as
      // local names.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos)
        return true;
      continue;
    }
    if (matches(entry, host)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> proxy_from_lists(std::string_view proxy_list,
                                            std::string_view bypass_list, std::string_view scheme,
                                            std::string_view host) {
  if (bypassed(bypass_list, host)) return std::nullopt;
  std::optional<std::string_view> for_scheme, for_all;
  for (const auto entry : split_list(proxy_list)) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_all) for_all = entry;
    } else if (matches(entry.substr(0, equals), scheme) && !for_scheme) {
      for_scheme = entry.substr(equals + 1);
    }
  }
  const auto chosen = for_scheme ? for_scheme : for_all;
  // An empty entry for the scheme, as in "https=;proxy:80", means direct for https and does not
  // fall back to "proxy:80".
  if (!chosen || chosen->empty()) return std::nullopt;
  // The proxy is spoken to in plain HTTP (an https request goes through with CONNECT).
  if (chosen->find("://") != std::string_view::npos) return std::string(*chosen);
  return "http://" + std::string(*chosen);
}

}  // namespace kelvo
