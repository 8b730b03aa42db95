// The HTTP client on Windows follows the user's Internet settings for proxies when the
// environment names none, as Windows' own programs do.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "net/http_client.h"

namespace kelvo {
namespace {

using testing::HttpsTestServer;
using testing::TunnelingProxy;

constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The user's proxy settings for the time of a test, in the record Windows keeps them in: a
// version, a counter, the kinds of settings, then the proxy list, the bypass list and the
// configuration script's address, each as a length and its bytes.
class UserProxySettings {
 public:
  UserProxySettings(const std::string& proxies, const std::string& bypass) {
    std::vector<BYTE> record;
    auto put_number = [&](DWORD value) {
      const auto* bytes = reinterpret_cast<const BYTE*>(&value);
      record.insert(record.end(), bytes, bytes + sizeof value);
    };
    auto put_text = [&](const std::string& text) {
      put_number(static_cast<DWORD>(text.size()));
      record.insert(record.end(), text.begin(), text.end());
    };
    put_number(0x46);
    put_number(1);
    put_number(0x1 | 0x2);  // direct, and the proxy where the lists say so
    put_text(proxies);
    put_text(bypass);
    put_text("");
    record.resize(record.size() + 32, 0);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, record.data(),
                             static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
  }
  ~UserProxySettings() {
    RegDeleteValueW(key_, L"DefaultConnectionSettings");
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
};

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever the machine running the tests has set must not decide here.
    for (const wchar_t* name : {L"https_proxy", L"HTTPS_PROXY", L"http_proxy", L"all_proxy",
                                L"ALL_PROXY", L"no_proxy", L"NO_PROXY"})
      _wputenv_s(name, L"");
  }

  Result<HttpResponse> fetch() const {
    HttpClientOptions options;
    options.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
    options.total_timeout = std::chrono::seconds(20);
    auto client = HttpClient::create(std::move(options));
    if (!client.ok()) return client.error();
    return client->get(server.url("/hub"));
  }

  HttpsTestServer server;
  TunnelingProxy proxy;
};

TEST_F(SystemProxy, RequestsGoThroughTheUsersProxy) {
  server.respond("/hub", 200, "durch den Proxy", "text/plain");
  UserProxySettings settings("127.0.0.1:" + std::to_string(proxy.port()), "");
  const auto response = fetch();
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->body, "durch den Proxy");
  EXPECT_EQ(proxy.tunnels(),
            std::vector<std::string>{"localhost:" + std::to_string(server.port())});
}

TEST_F(SystemProxy, BypassedHostsAndAnEnvironmentProxyGoAroundIt) {
  server.respond("/hub", 200, "direkt", "text/plain");
  {
    UserProxySettings settings("127.0.0.1:" + std::to_string(proxy.port()), "local*;<local>");
    const auto response = fetch();
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->body, "direkt");
  }
  {
    // The environment's proxy wins; here it names no proxy for the host.
    UserProxySettings settings("127.0.0.1:" + std::to_string(proxy.port()), "");
    _wputenv_s(L"https_proxy", (L"http://127.0.0.1:" + std::to_wstring(proxy.port())).c_str());
    _wputenv_s(L"no_proxy", L"localhost");
    const auto response = fetch();
    ASSERT_TRUE(response.ok()) << response.error().text();
  }
  EXPECT_TRUE(proxy.tunnels().empty());
}

}  // namespace
}  // namespace kelvo
