/*
 * Runs HttpClient against a local HTTPS server whose handlers answer, delay, trickle, stall or
 * drop the connection as each case needs. Clients come mostly from make_client, which adds trust
 * in the server's certificate. The plain form of get returns head and body together; the other
 * form calls a head handler, then a body handler for each piece, and returns the head. An HTTP
 * status such as 503 is a successful result, while transport failures, crossed limits and readers
 * that give up in the body come back as an error with a text. Timing checks use wide margins
 * between a limit and the server's pauses.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "https_test_server.h"
#include "net/connection_share.h"
#include "under_wine.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

HttpClientOptions with_user_agent(std::string user_agent) {
  HttpClientOptions options;
  options.user_agent = std::move(user_agent);
  return options;
}

HttpClientOptions with_time_limit(std::chrono::milliseconds limit) {
  HttpClientOptions options;
  options.total_timeout = limit;
  return options;
}

HttpClientOptions accepting_invalid_certs() {
  HttpClientOptions options;
  options.accept_invalid_certs = true;
  return options;
}

// Adds the test server's certificate unless the caller chose its own trust. Options that accept
// invalid certificates stay without it, so that such a client is tested on that setting alone.
HttpClient make_client(HttpClientOptions options = {}) {
  if (options.extra_trusted_cert_pem.empty() && !options.accept_invalid_certs)
    options.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.ok()) << client.error().text();
  return std::move(client).value();
}

// Compares names with their case and returns the first match; the marker for a missing header
// differs from an empty value.
std::string header_value(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "<absent>";
}

TEST(HttpClient, SendsUserAgentAndHeadersAndReadsTheResponse) {
  HttpsTestServer server;
  server.on("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("X-Answer", "42");
    response.set_content("hello body", "text/plain");
  });
  const auto client = make_client(with_user_agent("test-agent/1.0"));
  const auto response = client.get(server.url("/hello?x=1"), {{"Accept", "application/json"}});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(response->head.reason, "Created");
  EXPECT_EQ(header_value(response->head.headers, "X-Answer"), "42");
  // The ten bytes of "hello body", as the server announced them.
  EXPECT_EQ(response->head.content_length, 10u);
  EXPECT_EQ(response->body, "hello body");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/hello?x=1");
  EXPECT_EQ(requests[0].header("User-Agent"), "test-agent/1.0");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(HttpClient, ClientsOfOneConnectionShareAskOverOneConnection) {
  HttpsTestServer server;
  server.respond("/a", 200, "a", "text/plain");
  server.respond("/b", 200, "b", "text/plain");
  auto share = ConnectionShare::create();
  ASSERT_TRUE(share.ok()) << share.error().text();
  for (const bool shared : {false, true}) {
    // The server's count runs on over both rounds, so each round is measured by its difference:
    // three requests make three connections without the share and one with it.
    const std::size_t before = server.connections();
    for (const char* path : {"/a", "/b", "/a"}) {
      // Each request gets a new client with its own user agent, so the reuse must come from the
      // share and not from a client that lives on.
      HttpClientOptions options = with_user_agent(path);  // clients that differ per request
      if (shared) options.connections = *share;
      const auto response = make_client(std::move(options)).get(server.url(path));
      ASSERT_TRUE(response.ok()) << response.error().text();
      EXPECT_EQ(response->body, std::string_view(path).substr(1));
    }
    EXPECT_EQ(server.connections() - before, shared ? 1u : 3u) << "shared " << shared;
  }
}

TEST(HttpClient, ASharedConnectionThatBrokeIsReplaced) {
  HttpsTestServer server;
  // The server closes the connection after "part", short of the 100 bytes the response should
  // have.
  server.on("/broken", HttpsTestServer::dropping_after("part", 100));
  server.respond("/whole", 200, "whole", "text/plain");
  auto share = ConnectionShare::create();
  ASSERT_TRUE(share.ok()) << share.error().text();
  HttpClientOptions options;
  options.connections = *share;
  const auto broken = make_client(options).get(server.url("/broken"));
  EXPECT_FALSE(broken.ok());
  const auto whole = make_client(options).get(server.url("/whole"));
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_EQ(whole->body, "whole");
  // One connection for the broken transfer and a new one for the next request: the share must not
  // offer the dead one again.
  EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpClient, StatusOutsideSuccessIsNotATransportError) {
  HttpsTestServer server;
  server.respond("/busy", 503, "try later", "text/plain");
  const auto response = make_client().get(server.url("/busy"));
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->head.status, 503);
  EXPECT_EQ(response->head.reason, "Service Unavailable");
  EXPECT_EQ(response->body, "try later");

  const auto missing = make_client().get(server.url("/nothing-here"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->head.status, 404);
  EXPECT_EQ(missing->head.reason, "Not Found");
}

TEST(HttpClient, CertificateTrust) {
  HttpsTestServer server;
  server.respond("/", 200, "ok");

  EXPECT_TRUE(make_client().get(server.url("/")).ok());
  EXPECT_TRUE(make_client(accepting_invalid_certs()).get(server.url("/")).ok());

  HttpClientOptions bad_pem_options;
  bad_pem_options.extra_trusted_cert_pem = "not a certificate";
  // Bad PEM text is refused when the client is created, before any request could run with less
  // trust than its caller asked for.
  const auto bad_pem = HttpClient::create(bad_pem_options);
  ASSERT_FALSE(bad_pem.ok());
  EXPECT_EQ(bad_pem.error().text(), "the extra trusted certificate is not a PEM certificate");

  // The skip ends the case here, so whatever can be checked under Wine has to stand above it.
  if (testing::under_wine())
    GTEST_SKIP() << "Wine's Schannel accepts every server certificate when the system's trust "
                    "decides, so the refusal of an untrusted one cannot be seen under Wine";
  // The development certificate is in no system store: without the extra trust it is refused.
  auto plain = HttpClient::create({});
  ASSERT_TRUE(plain.ok());
  const auto refused = plain->get(server.url("/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("certificate"), std::string::npos)
      << refused.error().text();
}

// The limit of 400 ms covers the whole request. One path holds its head back for 3 s, the other
// pauses 1 s between body pieces; both must fail in under 2 s, sooner than either answer could be
// complete.
TEST(HttpClient, TotalTimeLimitCoversSlowHeadersAndSlowBodies) {
  HttpsTestServer server;
  server.on("/slow-head", server.delayed(3s, [](const httplib::Request&, httplib::Response& r) {
    r.set_content("late", "text/plain");
  }));
  server.on("/slow-body", server.trickling({"a", "b", "c"}, 1s));
  const auto client = make_client(with_time_limit(400ms));
  for (const char* path : {"/slow-head", "/slow-body"}) {
    const auto started = std::chrono::steady_clock::now();
    const auto response = client.get(server.url(path));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.ok()) << path;
    EXPECT_NE(response.error().text().find("timed out"), std::string::npos)
        << response.error().text();
    EXPECT_LT(took, 2s) << path;
  }
}

TEST(HttpClient, StalledServerRunsIntoTheLimitAndAnswersOnceReleased) {
  HttpsTestServer server;
  server.on("/stall", server.stalling());
  const auto limited = make_client(with_time_limit(300ms)).get(server.url("/stall"));
  ASSERT_FALSE(limited.ok());
  EXPECT_NE(limited.error().text().find("timed out"), std::string::npos);

  // Filled by the waiting thread and read after its join, so it needs no lock; optional because a
  // Result has to be built from the answer.
  std::optional<Result<HttpResponse>> unlimited;
  std::thread waiting([&] { unlimited.emplace(make_client().get(server.url("/stall"))); });
  while (server.requests().size() < 2) std::this_thread::sleep_for(10ms);
  // The limited request above is already in the server's list, so the second entry is the waiting
  // one. Releasing before it arrived would not show that a stalled request gets its answer.
  server.release_stalled();
  waiting.join();
  ASSERT_TRUE(unlimited->ok()) << unlimited->error().text();
  EXPECT_EQ((*unlimited)->head.status, 503);
}

TEST(HttpClient, StreamsTheBodyInPiecesAndReportsTheHeadFirst) {
  HttpsTestServer server;
  server.on("/sized", server.trickling({"first-", "second-", "third"}, 50ms));
  server.on("/chunked", server.trickling({"first-", "second-", "third"}, 50ms, false));
  const auto client = make_client();
  // The announced length is 6 + 7 + 5 = 18 bytes. The chunked answer announces none, so its head
  // must carry an empty optional and not 0.
  for (const auto& [path, length] : {std::pair{"/sized", std::optional<std::uint64_t>(18)},
                                     std::pair{"/chunked", std::optional<std::uint64_t>()}}) {
    std::vector<std::string> events;
    const auto head = client.get(
        server.url(path), {},
        [&](const HttpResponseHead& h) {
          events.push_back("head " + std::to_string(h.status));
          EXPECT_EQ(h.content_length, length) << path;
          return true;
        },
        [&](std::span<const std::uint8_t> piece) {
          events.emplace_back(piece.begin(), piece.end());
          return true;
        });
    ASSERT_TRUE(head.ok()) << head.error().text();
    ASSERT_GE(events.size(), 3u) << path;  // pieces arrive apart, so they are delivered apart
    EXPECT_EQ(events.front(), "head 200");
    std::string body;
    // Starts at 1 because the first event is the head; the pieces may be cut differently from how
    // the server sent them, so their joined text is compared.
    for (std::size_t i = 1; i < events.size(); ++i) body += events[i];
    EXPECT_EQ(body, "first-second-third");
  }
}

TEST(HttpClient, StoppingAtTheHeadIsNotAFailureButStoppingInTheBodyIs) {
  HttpsTestServer server;
  server.on("/big", server.trickling({"aaaa", "bbbb"}, 2s));
  const auto client = make_client();
  bool chunk_seen = false;
  const auto started = std::chrono::steady_clock::now();
  // A head handler that returns false ends the request as a success with the head as its result.
  // The server pauses 2 s between its pieces, so finishing within 1.5 s shows that the body was
  // not awaited.
  const auto head = client.get(
      server.url("/big"), {}, [](const HttpResponseHead&) { return false; },
      [&](std::span<const std::uint8_t>) { return chunk_seen = true; });
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->status, 200);
  EXPECT_FALSE(chunk_seen);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);

  // An empty head handler means that the body is wanted. Returning false from the body handler
  // leaves the response incomplete, which counts as an error.
  const auto stopped = client.get(server.url("/big"), {}, nullptr,
                                  [](std::span<const std::uint8_t>) { return false; });
  EXPECT_FALSE(stopped.ok());
}

TEST(HttpClient, ConnectionDroppedInTheBodyFailsAfterTheHead) {
  HttpsTestServer server;
  server.on("/drop", HttpsTestServer::dropping_after("partial", 1000));
  bool head_seen = false;
  const auto result = make_client().get(
      server.url("/drop"), {},
      [&](const HttpResponseHead& head) {
        head_seen = true;
        // The head arrives intact and announces 1000 bytes, so a caller may have acted on it
        // before the transfer fails; the error must still be reported afterwards.
        EXPECT_EQ(head.content_length, 1000u);
        return true;
      },
      [](std::span<const std::uint8_t>) { return true; });
  EXPECT_TRUE(head_seen);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text().find("reading the response from"), std::string::npos)
      << result.error().text();
}

// The limit applies to a body the reader wants: an announced length above it ends the request
// at the head, a body without one where it crosses the limit; a body of exactly the limit, or an
// answer the reader stops at its head, is not refused. A reader never sees a length above the
// limit, so it cannot size anything by it.
TEST(HttpClient, BodyLimit) {
  HttpsTestServer server;
  server.on("/sized", server.trickling({"12345", "67890"}, 50ms));
  server.on("/chunked", server.trickling({"12345", "67890"}, 300ms, false));
  server.on("/slow-sized", server.trickling({"12345", "67890"}, 5s));
  HttpClientOptions options;
  options.body_limit = 9;
  const auto client = make_client(options);

  std::string received;
  auto collect = [&received](std::span<const std::uint8_t> piece) {
    received.append(piece.begin(), piece.end());
    return true;
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::optional<std::uint64_t>> lengths_seen;
  auto announced = client.get(
      server.url("/slow-sized"), {},
      [&lengths_seen](const HttpResponseHead& head) {
        lengths_seen.push_back(head.content_length);
        return true;
      },
      collect);
  // The head handler runs once and sees no length, since the announced 10 bytes exceed the limit
  // of 9. The refusal follows after it returns true, as only then is the body wanted.
  EXPECT_EQ(lengths_seen, std::vector<std::optional<std::uint64_t>>{std::nullopt});
  ASSERT_FALSE(announced.ok());
  EXPECT_EQ(announced.error().text(), "the response from " + server.url("/slow-sized") +
                                          " announces 10 bytes, more than the limit of 9 bytes");
  EXPECT_EQ(received, "");
  // The second piece would come after 5 s, so ending within 3 s shows that the request stopped at
  // the head.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  auto crossed = client.get(server.url("/chunked"), {}, nullptr, collect);
  ASSERT_FALSE(crossed.ok());
  EXPECT_EQ(crossed.error().text(),
            "the response from " + server.url("/chunked") + " is longer than the limit of 9 bytes");
  // The first piece brings the total to 5 and is delivered; the second would make it 10, above 9,
  // so none of it reaches the reader. The 300 ms pause keeps the two pieces apart.
  EXPECT_EQ(received, "12345");

  // This answer also announces 10 bytes, but the reader declines the body, so the limit has
  // nothing to refuse.
  const auto at_head = client.get(
      server.url("/sized"), {}, [](const HttpResponseHead&) { return false; }, collect);
  EXPECT_TRUE(at_head.ok()) << at_head.error().text();

  // Ten bytes against a limit of ten: the comparison is "more than", both for an announced length
  // and for a counted one.
  options.body_limit = 10;
  for (const char* path : {"/sized", "/chunked"}) {
    const auto exactly = make_client(options).get(server.url(path));
    ASSERT_TRUE(exactly.ok()) << path << ": " << exactly.error().text();
    EXPECT_EQ(exactly->body, "1234567890");
  }
}

// The reader runs inside the HTTP library's C callbacks: what it throws (a failed reservation,
// say) ends the request with an error instead of unwinding through the library.
TEST(HttpClient, AReaderThatThrowsEndsTheRequestWithItsError) {
  HttpsTestServer server;
  server.on("/sized", server.trickling({"12345", "67890"}, 50ms));
  const auto client = make_client();
  // The exception's what() text becomes the end of the error message, whichever of the two
  // handlers threw it.
  const auto in_head = client.get(
      server.url("/sized"), {}, [](const HttpResponseHead&) -> bool { throw std::bad_alloc(); },
      [](std::span<const std::uint8_t>) { return true; });
  ASSERT_FALSE(in_head.ok());
  EXPECT_EQ(in_head.error().text(), "reading the response from " + server.url("/sized") +
                                        " failed: its reader failed: std::bad_alloc");
  const auto in_body = client.get(
      server.url("/sized"), {}, nullptr,
      [](std::span<const std::uint8_t>) -> bool { throw std::runtime_error("kein Platz"); });
  ASSERT_FALSE(in_body.ok());
  EXPECT_EQ(in_body.error().text(), "reading the response from " + server.url("/sized") +
                                        " failed: its reader failed: kein Platz");
}

// A stall limit ends a transfer that receives nothing for that long, before its head or within
// its body; one that keeps receiving may take far longer as a whole.
TEST(HttpClient, StallLimit) {
  HttpsTestServer server;
  server.on("/stall", server.stalling());
  server.on("/stall-in-body", server.trickling({"first", "second"}, 30s));
  const std::string piece(100, 'a');
  // Five pieces with 700 ms between them take about 2.8 s, longer than the stall limit of 2 s, yet
  // no single pause comes near it.
  server.on("/steady", server.trickling({piece, piece, piece, piece, piece}, 700ms, false));
  HttpClientOptions options;
  options.stall_limit = std::chrono::seconds(2);
  const auto client = make_client(options);
  struct Case {
    const char* path;
    // How the error text begins: it differs by whether the stall came before the head or within
    // the body.
    std::string stage;
  };
  for (const Case& c :
       {Case{"/stall", "request to "}, Case{"/stall-in-body", "reading the response from "}}) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.get(server.url(c.path));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error().text(), c.stage + server.url(c.path) +
                                         " failed: less than one byte a second arrived for 2 s");
    // curl measures the rate over the last few seconds, so bytes just received delay the end.
    EXPECT_GE(took, 1900ms) << c.path;
    // Far below the 30 s pause in the body, so the stall limit must have ended the transfer and
    // not the server's next piece.
    EXPECT_LT(took, 12s) << c.path;
  }
  const auto steady = client.get(server.url("/steady"));
  ASSERT_TRUE(steady.ok()) << steady.error().text();
  EXPECT_EQ(steady->body.size(), 500u);
}

TEST(HttpClient, ConnectionRefusedGivesCurlsMessage) {
  // Nobody listens on this port, so the attempt fails at the TCP connect, before any certificate
  // matters.
  const auto result = make_client().get(
      "https://127.0.0.1:" + std::to_string(HttpsTestServer::unused_port()) + "/x");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text().find("Failed to connect"), std::string::npos)
      << result.error().text();
}

TEST(HttpClient, FollowsRedirectsOnlyToHttps) {
  HttpsTestServer server;
  server.respond("/target", 200, "arrived", "text/plain");
  server.on("/to-https", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server.url("/target"), 302);
    // The redirect has a body of its own, which must not be mixed into the body of the page it
    // leads to.
    response.set_content("redirect body", "text/plain");
  });
  server.on("/to-http", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://localhost:" + std::to_string(server.port()) + "/target", 302);
  });
  const auto client = make_client();
  const auto followed = client.get(server.url("/to-https"));
  ASSERT_TRUE(followed.ok()) << followed.error().text();
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "arrived");

  const auto downgraded = client.get(server.url("/to-http"));
  ASSERT_FALSE(downgraded.ok());
  // The last request the server saw is the redirect itself: the client gave up without asking for
  // the plain HTTP address.
  EXPECT_EQ(server.requests().back().path, "/to-http");
}

}  // namespace
}  // namespace kelvo
