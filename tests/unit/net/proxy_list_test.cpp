/*
 * Checks how a proxy is picked from a proxy list and a bypass list for a given scheme and host.
 * Each table row goes through proxy_from_lists, where nullopt means that no proxy is used.
 */
#include "net/proxy_list.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ProxyList, PicksTheSchemesProxyUnlessTheHostIsBypassed) {
  struct Case {
    const char* proxies;
    const char* bypass;
    const char* scheme;
    const char* host;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"proxy.intern:8080", "", "https", "hub.kelvo.de", "http://proxy.intern:8080"},
      {"http=h:1;https=s:2", "", "https", "hub.kelvo.de", "http://s:2"},
      {"http=h:1;https=s:2", "", "http", "hub.kelvo.de", "http://h:1"},
      {"http=h:1 all:3", "", "https", "hub.kelvo.de", "http://all:3"},
      {"http=h:1", "", "https", "hub.kelvo.de", std::nullopt},
      {"", "", "https", "hub.kelvo.de", std::nullopt},
      {"p:1", "*.kelvo.de;<local>", "https", "hub.kelvo.de", std::nullopt},
      {"p:1", "*.kelvo.de;<local>", "https", "HUB.Kelvo.DE", std::nullopt},
      {"p:1", "*.kelvo.de;<local>", "https", "intranet", std::nullopt},
      {"p:1", "*.kelvo.de;<local>", "https", "kelvo.example", "http://p:1"},
      {"p:1", "127.0.0.1", "https", "127.0.0.1", std::nullopt},
      {"https=socks5://s:1080", "", "https", "hub.kelvo.de", "socks5://s:1080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proxies) + " | " + c.bypass + " | " + c.host);
    EXPECT_EQ(proxy_from_lists(c.proxies, c.bypass, c.scheme, c.host), c.expected);
  }
}

}  // namespace
}  // namespace kelvo
