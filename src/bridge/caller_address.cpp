#include "bridge/caller_address.h"

#include <array>

#include "config/platform_table.h"

namespace kelvo {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Caller classify_caller(std::string_view address) {
  auto url = Url::parse(address);
  if (!url.ok()) return Caller::remote(*Url::parse("about:blank"));
  auto local = Url::parse(kPlatform.local_origin);
  if (!local.ok()) return Caller::remote(std::move(*url));

  // Our own origin; on Linux it is also where the program's pages live.
  if (url->scheme() == local->scheme() && url->host() == local->host()) return Caller::local();

  // "<scheme>.localhost" under the local origin's scheme, for each scheme the program serves.
  const std::string host = url->host();
  constexpr std::string_view kSuffix = ".localhost";
  const std::array<std::string_view, 2> served = {kPlatform.local_scheme, kPlatform.ipc_scheme};
  if (url->scheme() == local->scheme() && ends_with(host, kSuffix)) {
    std::string_view name = std::string_view(host).substr(0, host.size() - kSuffix.size());
    for (std::string_view scheme : served)
      if (name == scheme) return Caller::local();
  }
  return Caller::remote(std::move(*url));
}

}  // namespace kelvo
