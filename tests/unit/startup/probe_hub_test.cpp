#include "startup/probe_hub.h"

#include <gtest/gtest.h>

#include <chrono>

#include "https_test_server.h"
#include "net/connection_share.h"
#include "under_wine.h"
#include "updater/update_check.h"
#include "updater/updater_settings.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

const char* const kUserAgent = "Mozilla/5.0 (X11) KelvoHub/0.2.11";

bool probe(const HttpsTestServer& server, std::string_view hub_path = "/") {
  const auto hub = Url::parse(server.url(hub_path));
  EXPECT_TRUE(hub.ok());
  return probe_hub(*hub, kUserAgent, HttpsTestServer::certificate_pem());
}

TEST(ProbeHub, ReachableOnlyWithSuccessAndTheQuotedMarker) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    bool reachable;
  };
  // The body is searched for the nine bytes "version", quotes included, and need be neither JSON
  // nor valid UTF-8. The busy case has the marker and fails on its status alone.
  const Case cases[] = {
      {"json", 200, R"({"version":"1.4.0"})", true},
      {"json but busy", 503, R"({"version":"1.4.0"})", false},
      {"no quotes", 200, "version=1.4.0", false},
      {"no content", 204, "", false},
      {"inside html", 200, R"(<html><script>var v = {"version": 3}</script></html>)", true},
      {"marker alone", 200, R"("version")", true},
      {"one byte short", 200, R"("versio")", false},
      {"other 2xx", 203, R"({"version":"1"})", true},
      {"invalid utf-8 around it", 200, "\xff\xfe\"version\"\xc3", true},
  };
  HttpsTestServer server;
  for (const Case& c : cases) {
    server.respond("/api/version", c.status, c.body);
    EXPECT_EQ(probe(server), c.reachable) << c.what;
  }
  const auto requests = server.requests();
  // Exactly one request per case: a refused answer is not tried again.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests.back().header("User-Agent"), kUserAgent);
}

TEST(ProbeHub, GoesToTheOriginsVersionEndpointWhateverPathTheHubHas) {
  HttpsTestServer server;
  server.respond("/api/version", 200, R"({"version":"1.4.0"})");
  // A probe that kept the hub's own path would meet this 404 and fail.
  server.respond("/app/api/version", 404, "");
  EXPECT_TRUE(probe(server, "/app/start?x=1#top"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.back().target, "/api/version");
}

TEST(ProbeHub, NotReachableWithoutServerOrTrust) {
  const auto nobody =
      Url::parse("https://localhost:" + std::to_string(HttpsTestServer::unused_port()));
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(probe_hub(*nobody, kUserAgent, HttpsTestServer::certificate_pem()));

  // The skip leaves the test here, so the check without a server above still runs under Wine.
  if (testing::under_wine())
    GTEST_SKIP() << "Wine's Schannel accepts every server certificate when the system's trust "
                    "decides, so the refusal of an untrusted one cannot be seen under Wine";
  HttpsTestServer server;
  server.respond("/api/version", 200, R"({"version":"1.4.0"})");
  const auto hub = Url::parse(server.url("/"));
  EXPECT_FALSE(probe_hub(*hub, kUserAgent, ""));  // the dev certificate is in no system store
}

TEST(ProbeHub, SlowerThanFiveSecondsIsNotReachable) {
  HttpsTestServer server;
  // The head arrives at once; the body completes only after 5.5 s.
  server.on("/api/version", server.trickling({R"({"vers)", R"(ion":"1.4.0"})"}, 5500ms));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe(server));
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the probe waited for its limit instead of failing early; the upper
  // one, below 5.5 s, that it gave up before the body was complete.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 5400ms);
}

// The update check and the probe of one run, as the program makes them.
TEST(ProbeHub, FollowsTheUpdateCheckOnItsConnectionWhenTheyShareOne) {
  HttpsTestServer server;
  server.respond("/api/version", 200, R"({"version":"1.4.0"})");
  UpdaterOptions options;
  options.current_version = SemVer::parse("0.2.11").value();
  options.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
  auto settings = read_updater_settings(
      nlohmann::json{{"endpoints", {server.url("/programm/latest.json")}}, {"pubkey", "cHVia2V5"}});
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  const auto hub = Url::parse(server.url("/"));
  ASSERT_TRUE(hub.ok());
  // No newer release, told either way.
  for (const auto& [status, manifest] :
       {std::pair{204, ""},
        {200, R"({"version":"0.2.11","url":"https://hub.example/r","signature":"c2ln"})"}})
    for (const bool shared : {false, true}) {
      server.respond("/programm/latest.json", status, manifest);
      std::shared_ptr<ConnectionShare> connections;
      if (shared) connections = ConnectionShare::create().value();
      options.connections = connections;
      auto updater = Updater::create(*settings, options, "/opt/kelvo/kelvo-hub");
      ASSERT_TRUE(updater.ok()) << updater.error().text();
      const std::size_t before = server.connections();
      ASSERT_TRUE(updater->check().ok());
      EXPECT_TRUE(probe_hub(*hub, kUserAgent, HttpsTestServer::certificate_pem(), connections));
      EXPECT_EQ(server.connections() - before, shared ? 1u : 2u)
          << "status " << status << ", shared " << shared;
    }
}

}  // namespace
}  // namespace kelvo
