#pragma once
// A set of places an address may belong to: whole web origins, and hosts that count under any
// scheme and port.

#include <string>
#include <vector>

#include "url/url.h"

namespace kelvo {

struct OriginSet {
  std::vector<Origin> origins;
  std::vector<std::string> hosts;  // serialized hosts, as Url::host() gives them

  // True when the address's origin is one of the origins or its host one of the hosts.
  bool contains(const Url& url) const;
};

}  // namespace kelvo
