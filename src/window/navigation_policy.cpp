/*
 * Sorts addresses into shown, handed to the system and refused, by comparing them with the local
 * pages and the one hub origin parsed in the constructor. The text overload parses and then defers
 * to the Url overload, so both follow the same rules.
 */
#include "window/navigation_policy.h"

#include "config/platform_table.h"

namespace kelvo {

namespace {

const Origin& local_http_origin() {
  // Parsed on the first call and kept; the result is used unchecked, so the constant must stay a
  // valid URL.
  static const Origin origin = Url::parse(kLocalHttpOrigin)->origin();
  return origin;
}

}  // namespace

bool is_local_url(const Url& url) {
  return url.scheme() == platform_table().local_scheme ||
         url.origin().same_origin(local_http_origin());
}

NavigationPolicy::NavigationPolicy(std::string_view hub_url) {
  if (auto hub = Url::parse(hub_url); hub.ok()) hub_ = hub->origin();
}

bool NavigationPolicy::is_hub_origin(const Url& url) const {
  return hub_ && url.origin().same_origin(*hub_);
}

NavigationDecision NavigationPolicy::allow_navigation(const Url& url) const {
  // This test comes before the schemes: a hub on https would otherwise be handed to the system.
  if (is_local_url(url) || is_hub_origin(url)) return NavigationDecision::show;
  const std::string& scheme = url.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto")
    return NavigationDecision::hand_to_system;
  return NavigationDecision::refuse;
}

NavigationDecision NavigationPolicy::allow_navigation(std::string_view url_text) const {
  auto url = Url::parse(url_text);
  if (!url.ok()) return NavigationDecision::show;
  return allow_navigation(*url);
}

OriginSet NavigationPolicy::shown_web_origins() const {
  // The local scheme is never http(s), so of is_local_url only the http origin counts here.
  OriginSet shown;
  if (hub_ && !hub_->opaque) shown.origins.push_back(*hub_);
  shown.origins.push_back(local_http_origin());
  return shown;
}

}  // namespace kelvo
