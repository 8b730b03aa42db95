/*
 * Tests a URL for membership: first by exact host text, whatever its scheme or port, then by
 * same_origin, which opaque origins always fail.
 */
#include "url/origin_set.h"

#include <algorithm>

namespace kelvo {

bool OriginSet::contains(const Url& url) const {
  if (url.has_host() && std::find(hosts.begin(), hosts.end(), url.host()) != hosts.end())
    return true;
  const Origin origin = url.origin();
  return std::any_of(origins.begin(), origins.end(),
                     [&](const Origin& one) { return one.same_origin(origin); });
}

}  // namespace kelvo
