/*
 * Checks a TCP connection opened ahead of the first request and handed over later.
 * EarlySocket::open starts it, wait_until_settled tells whether it came up, and take gives its
 * descriptor to a caller that names the same address. The first cases call take directly against a
 * bare listener or an unused port; the last passes the early socket to a ConnectionShare and lets
 * real requests pick it up.
 */
#include "net/early_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/file_descriptor.h"
#include "https_test_server.h"
#include "net/connection_share.h"
#include "net/http_client.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A plain TCP listener on a free loopback port, so that a test can accept, or refuse to keep,
// the early connection itself.
struct Listener {
  // Initialised before the constructor's body runs, which binds this descriptor.
  FileDescriptor fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;

  Listener() {
    // Port 0 lets the system choose a free port, and getsockname then reads back which one it was.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }
};

TEST(EarlySocket, HandsItsOpenConnectionOverOnceAndOnlyForItsAddress) {
  Listener listener;
  auto early = EarlySocket::open("127.0.0.1", listener.port);
  ASSERT_TRUE(early->wait_until_settled(5s));
  // The sum is an int, hence the cast; 65535 would wrap to 0, which is still another port. The
  // refused take must leave the connection in place for the matching one below.
  const sockaddr_in other = loopback(static_cast<std::uint16_t>(listener.port + 1));
  EXPECT_FALSE(early->take(&other, sizeof other)) << "another port";
  const sockaddr_in own = loopback(listener.port);
  const auto taken = early->take(&own, sizeof own);
  ASSERT_TRUE(taken);
  // take hands over a bare descriptor, so from here the caller has to close it.
  FileDescriptor owned(*taken);
  EXPECT_FALSE(early->take(&own, sizeof own)) << "only once";
}

TEST(EarlySocket, AConnectionTheServerClosedIsNotHandedOver) {
  Listener listener;
  auto early = EarlySocket::open("127.0.0.1", listener.port);
  ASSERT_TRUE(early->wait_until_settled(5s));
  { FileDescriptor accepted(::accept(listener.fd.get(), nullptr, nullptr)); }
  std::this_thread::sleep_for(50ms);  // the close reaches the early end
  const sockaddr_in own = loopback(listener.port);
  EXPECT_FALSE(early->take(&own, sizeof own));
}

TEST(EarlySocket, NothingToHandOverWhenNobodyListens) {
  const std::uint16_t port = HttpsTestServer::unused_port();
  auto early = EarlySocket::open("127.0.0.1", port);
  // A refused connection settles too, but with false, so a caller need not sit out the five
  // seconds.
  EXPECT_FALSE(early->wait_until_settled(5s));
  const sockaddr_in own = loopback(port);
  EXPECT_FALSE(early->take(&own, sizeof own));
}

TEST(EarlySocket, TheFirstRequestTakesTheConnectionOverAndTheNextOneKeepsIt) {
  HttpsTestServer server;
  server.respond("/a", 200, "a", "text/plain");
  auto early = EarlySocket::open("localhost", server.port());
  ASSERT_TRUE(early->wait_until_settled(5s));
  auto share = ConnectionShare::create(early);
  ASSERT_TRUE(share.ok()) << share.error().text();
  HttpClientOptions options;
  options.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
  options.connections = *share;
  for (int request = 0; request < 2; ++request) {
    const auto response = HttpClient::create(options)->get(server.url("/a"));
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->body, "a");
  }
  // The early connection is itself the one the server counts: the first request takes it over, and
  // the second, from a new client, finds it in the share.
  EXPECT_EQ(server.connections(), 1u);
  const sockaddr_in own = loopback(server.port());
  EXPECT_FALSE(early->take(&own, sizeof own)) << "the request took it";
}

}  // namespace
}  // namespace kelvo
