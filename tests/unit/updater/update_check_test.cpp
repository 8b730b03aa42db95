/*
 * Runs the update check against a local HTTPS server and compares what comes back: a release, no
 * update, or an error text. The fixture holds the inputs as plain fields; it turns them into an
 * updater afresh on each call, so a test can change fields up to the moment it checks. Answers
 * must be registered on the server before the check runs, and the server must still be alive then.
 * Afterwards the tests read the server's recorded requests to see what was sent. The last test
 * constructs updaters directly and needs no server.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>

#include "https_test_server.h"

namespace kelvo {
namespace {

using nlohmann::json;
using testing::HttpsTestServer;

const char* const kManifestPath = "/programm/latest.json";

// The running test program's file, as the system names it.
std::filesystem::path this_program() {
#ifdef _WIN32
  wchar_t name[MAX_PATH];  // the build tree's paths are short
  // The call returns the number of characters without the final null, which is the length the
  // string needs. On failure it returns 0 and the path is empty.
  return std::wstring(name, GetModuleFileNameW(nullptr, name, MAX_PATH));
#else
  // The kernel keeps this link pointing at the running program's file. If it cannot be read,
  // read_symlink throws and the test fails.
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// The result is taken without a check, so the text must be a well-formed version.
SemVer version(const char* text) {
  return SemVer::parse(text).value();
}

// The key names the platform entry and also ends its URL, so a release's download URL tells which
// entry was chosen: linux-x86_64-deb gives a URL ending in kelvo-linux-x86_64-deb.
std::string platform_manifest(const std::string& version_text, const std::string& key) {
  // The JSON library reads a list of string-led pairs as an object. The doubled braces around the
  // key matter: with one pair fewer, "platforms" would become an array of the key and its entry.
  return json{{"version", version_text},
              {"notes", "Neu"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{key, {{"url", "https://hub.example/r/kelvo-" + key}, {"signature", "c2ln"}}}}}}
      .dump();
}

// The defaults describe a deb installation at 0.2.11. Endpoints start empty, which makes
// construction fail, so a test that checks has to set them.
struct UpdaterFixture {
  std::vector<std::string> endpoints;
  SemVer current = version("0.2.11");
  std::string bundle_type = "deb";
  bool allow_downgrades = false;
  Headers headers;
  std::optional<std::uint64_t> release_size_limit;

  // Works on copies of the fields, so one fixture can be used repeatedly. Errors from reading the
  // settings and from creating the updater reach the caller in the same way.
  Result<Updater> make() const {
    json config = {
        {"endpoints", endpoints}, {"pubkey", "cHVia2V5"}, {"allowDowngrades", allow_downgrades}};
    auto settings = read_updater_settings(config);
    if (!settings) return std::move(settings).error();
    UpdaterOptions options;
    options.current_version = current;
    options.request_timeout = std::chrono::seconds(5);
    // Target and architecture are fixed rather than detected, so the linux-x86_64 keys and URLs
    // expected below hold on whatever system the tests run.
    options.target = "linux";
    options.arch = "x86_64";
    options.bundle_type = bundle_type;
    // Lets the updater verify the HTTPS connection to the test server.
    options.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
    options.headers = headers;
    options.release_size_limit = release_size_limit;
    // The explicit program path keeps the extract path independent of where the test program lies.
    return Updater::create(std::move(settings).value(), std::move(options), "/opt/kelvo/kelvo-hub");
  }

  // The outer result tells failure from success, the inner optional an update from none. Tests
  // must therefore look at ok() before has_value(), and at both before using the release.
  Result<std::optional<Release>> check() const {
    auto updater = make();
    if (!updater) return std::move(updater).error();
    return updater->check();
  }
};

// Only the server's URL is kept in the fixture, not the server itself.
UpdaterFixture one_endpoint(const HttpsTestServer& server) {
  UpdaterFixture fixture;
  fixture.endpoints = {server.url(kManifestPath)};
  return fixture;
}

TEST(UpdateCheck, DecidesWhetherTheReleaseIsNewer) {
  struct Case {
    const char* manifest_version;
    bool allow_downgrades;
    const char* expected;  // release version, or nullptr for no update
  };
  // Leading v's are dropped from the reported version. 0.2.12-beta.1 is newer than 0.2.11, but
  // 0.2.11-beta.1 comes before it and is no update. With downgrades allowed a differing version is
  // enough, so 0.2.10 is offered, while an equal 0.2.11 still is not.
  const Case cases[] = {
      {"0.2.12", false, "0.2.12"},
      {"vvv0.2.12", false, "0.2.12"},
      {"0.2.11", false, nullptr},
      {"0.2.12-beta.1", false, "0.2.12-beta.1"},
      {"0.2.11-beta.1", false, nullptr},
      {"0.2.10", false, nullptr},
      {"0.2.11+build.2", false, "0.2.11+build.2"},  // build metadata breaks the tie
      {"0.2.10", true, "0.2.10"},
      {"0.2.11", true, nullptr},
      {"0.2.11+build.2", true, "0.2.11+build.2"},
  };
  HttpsTestServer server;
  for (const Case& c : cases) {
    server.respond(kManifestPath, 200, platform_manifest(c.manifest_version, "linux-x86_64-deb"));
    UpdaterFixture fixture = one_endpoint(server);
    fixture.allow_downgrades = c.allow_downgrades;
    const auto result = fixture.check();
    // The streamed message is evaluated only when the assertion fails, so error() is not asked of
    // a successful result. The assertion also leaves the test before the result is dereferenced.
    ASSERT_TRUE(result.ok()) << c.manifest_version << ": " << result.error().text();
    if (c.expected == nullptr) {
      EXPECT_FALSE(result->has_value()) << c.manifest_version;
    } else {
      ASSERT_TRUE(result->has_value()) << c.manifest_version;
      EXPECT_EQ((*result)->version, c.expected);
    }
  }
}

// Headers and size limit are given values other than the fixture's defaults, so the release can
// only show them if they were passed through.
TEST(UpdateCheck, ReleaseCarriesWhatVerificationAndDownloadNeed) {
  HttpsTestServer server;
  const std::string body = platform_manifest("0.2.12", "linux-x86_64-deb");
  server.respond(kManifestPath, 200, body);
  UpdaterFixture fixture = one_endpoint(server);
  fixture.headers = {{"X-Channel", "stable"}};
  fixture.release_size_limit = 5000;
  const auto result = fixture.check();
  ASSERT_TRUE(result.ok()) << result.error().text();
  ASSERT_TRUE(result->has_value());
  const Release& release = **result;
  EXPECT_EQ(release.version, "0.2.12");
  EXPECT_EQ(release.current_version, "0.2.11");
  EXPECT_EQ(release.download_url, "https://hub.example/r/kelvo-linux-x86_64-deb");
  EXPECT_EQ(release.signature, "c2ln");
  EXPECT_EQ(release.notes, "Neu");
  EXPECT_EQ(release.pub_date, "2026-12-01T10:00:00Z");
  // Both sides are parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(release.raw_json, json::parse(body));
  // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
  // inside the braces.
  EXPECT_EQ(release.headers, (Headers{{"X-Channel", "stable"}}));
  EXPECT_EQ(release.pubkey, "cHVia2V5");
  EXPECT_EQ(release.extra_trusted_cert_pem, HttpsTestServer::certificate_pem());
  EXPECT_FALSE(release.require_signed_version);
  EXPECT_EQ(release.size_limit, 5000u);

  // The updater supplies the first two headers by itself; the third comes from the fixture.
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "shell-updater/2.14.1");
  EXPECT_EQ(request.header("X-Channel"), "stable");
}

// The header is given in lower case, and names are compared without regard to case. The default
// must give way to it.
TEST(UpdateCheck, GivenAcceptHeaderIsKept) {
  HttpsTestServer server;
  server.respond(kManifestPath, 204, "");
  UpdaterFixture fixture = one_endpoint(server);
  fixture.headers = {{"accept", "application/vnd.kelvo+json"}};
  ASSERT_TRUE(fixture.check().ok());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "application/vnd.kelvo+json");
  // Reading the header returns one value, so a default sent beside the given one could go
  // unnoticed; the count would then be 2.
  EXPECT_EQ(request.headers.count("Accept"), 1u);
}

// Placeholders are filled wherever they occur, here the version in both path and query. The plus
// sign of build metadata must become %2B, as a bare plus in a query is commonly read as a space.
// An empty bundle type is sent as "unknown".
TEST(UpdateCheck, FillsPlaceholdersInPathAndQuery) {
  struct Case {
    const char* current;
    const char* bundle_type;
    const char* expected_target;
  };
  const Case cases[] = {
      {"0.2.11", "deb", "/update/linux/x86_64/0.2.11?kind=deb&v=0.2.11"},
      {"1.0.0-rc.1+build.5", "",
       "/update/linux/x86_64/1.0.0-rc.1%2Bbuild.5?kind=unknown&v=1.0.0-rc.1%2Bbuild.5"},
  };
  for (const Case& c : cases) {
    // A new server for each row keeps its request list to that row's single request.
    HttpsTestServer server;
    // Registered under the unencoded version, because the server decodes the path before matching.
    // The recorded target keeps the text as sent, which is what is compared below.
    server.on("/update/linux/x86_64/" + std::string(c.current),
              [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    UpdaterFixture fixture;
    fixture.endpoints = {
        server.url("/update/{{target}}/{{arch}}/"
                   "{{current_version}}?kind={{bundle_type}}&v={{current_version}}")};
    fixture.current = version(c.current);
    fixture.bundle_type = c.bundle_type;
    const auto result = fixture.check();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_FALSE(result->has_value());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, c.expected_target);
  }
}

// An empty body is not valid JSON, so success here shows that the status is settled before any
// parsing.
TEST(UpdateCheck, NoContentMeansNoUpdateWithoutReadingABody) {
  HttpsTestServer server;
  server.respond(kManifestPath, 204, "");
  const auto result = one_endpoint(server).check();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_FALSE(result->has_value());
}

// Endpoints are tried in order. A refused connection, a 404 or a manifest lacking a field lets the
// check go on to the next one; a body that is not JSON or is too long ends it at once. A 404 does
// not replace an earlier connection error, and has its own general text when it is the only
// outcome.
TEST(UpdateCheck, EndpointFailures) {
  HttpsTestServer server;
  server.respond("/missing.json", 404, "not here", "text/plain");
  server.respond("/html.json", 200, "<html><body>Wartung</body></html>", "text/html");
  server.respond("/good.json", 200, platform_manifest("0.2.12", "linux-x86_64"));
  // A good release behind the endpoints that must end the check: going on would turn the expected
  // error into a success.
  server.respond("/after-html.json", 200, platform_manifest("0.2.12", "linux-x86_64"));
  server.respond("/invalid.json", 200, R"({"platforms": {}})");
  // Valid manifests, but longer than any manifest should be: with a length, and without one.
  std::string padded = platform_manifest("0.2.12", "linux-x86_64");
  // Inserted just after the opening brace, so the text stays valid JSON. The padding alone is as
  // long as the limit, so the whole is over it and length is the only ground for refusal.
  padded.insert(1, "\"padding\": \"" + std::string(kManifestSizeLimit, 'x') + "\", ");
  server.respond("/long.json", 200, padded);
  // Either half is below the limit and only their sum exceeds it, so the bytes must be counted
  // across pieces.
  server.on("/long-chunked.json", server.trickling({padded.substr(0, padded.size() / 2),
                                                    padded.substr(padded.size() / 2)},
                                                   std::chrono::milliseconds(10), false));
  const std::string refused =
      "https://localhost:" + std::to_string(HttpsTestServer::unused_port()) + "/latest.json";

  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    // Only the start is compared, since the reason that follows a failed request or decoding is
    // left open.
    std::string error_start;  // empty: a release is expected
  };
  const Case cases[] = {
      {"404 only",
       {server.url("/missing.json")},
       "Could not fetch a valid release JSON from the remote"},
      {"refused", {refused}, "request to " + refused + " failed: "},
      {"refused, then 404",
       {refused, server.url("/missing.json")},
       "request to " + refused + " failed: "},
      {"html ends at once",
       {server.url("/html.json"), server.url("/after-html.json")},
       "error decoding response body: "},
      {"invalid only", {server.url("/invalid.json")}, "missing field `version`"},
      {"invalid, then good", {server.url("/invalid.json"), server.url("/good.json")}, ""},
      {"refused, then good", {refused, server.url("/good.json")}, ""},
      {"long manifest ends at once",
       {server.url("/long.json"), server.url("/after-html.json")},
       "the response from " + server.url("/long.json") + " announces " +
           std::to_string(padded.size()) + " bytes, more than the limit of 1048576 bytes"},
      {"long manifest without length",
       {server.url("/long-chunked.json")},
       "the response from " + server.url("/long-chunked.json") +
           " is longer than the limit of 1048576 bytes"},
  };
  for (const Case& c : cases) {
    UpdaterFixture fixture;
    fixture.endpoints = c.endpoints;
    const auto result = fixture.check();
    if (c.error_start.empty()) {
      ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().text();
      ASSERT_TRUE(result->has_value()) << c.what;
      EXPECT_EQ((*result)->version, "0.2.12");
    } else {
      ASSERT_FALSE(result.ok()) << c.what;
      // A text shorter than the expected start is taken whole by substr and simply compares
      // unequal.
      EXPECT_EQ(result.error().text().substr(0, c.error_start.size()), c.error_start) << c.what;
    }
  }
  // The server outlives the loop, so this covers the requests of all the cases together.
  for (const auto& request : server.requests())
    EXPECT_NE(request.path, "/after-html.json") << "the check went on after a body it refused";
}

// With a bundle type the longer key is tried first, then the plain linux-x86_64; without one, only
// the plain key. An entry for another bundle type is not taken, and the error lists the tried keys
// in that order.
TEST(UpdateCheck, ChoosesThePlatformEntry) {
  struct Case {
    const char* offered_key;
    const char* bundle_type;
    const char* expected;  // the chosen URL's key, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"linux-x86_64-deb", "deb", "linux-x86_64-deb", true},
      {"linux-x86_64", "deb", "linux-x86_64", true},
      {"linux-x86_64", "", "linux-x86_64", true},
      {"linux-x86_64-rpm", "deb",
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       false},
      {"linux-x86_64-deb", "",
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object",
       false},
  };
  HttpsTestServer server;
  for (const Case& c : cases) {
    server.respond(kManifestPath, 200, platform_manifest("0.2.12", c.offered_key));
    UpdaterFixture fixture = one_endpoint(server);
    fixture.bundle_type = c.bundle_type;
    const auto result = fixture.check();
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << c.offered_key << ": " << result.error().text();
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->download_url, "https://hub.example/r/kelvo-" + std::string(c.expected));
    } else {
      ASSERT_FALSE(result.ok()) << c.offered_key;
      EXPECT_EQ(result.error().text(), c.expected);
    }
  }

  // A manifest without "platforms" may carry one URL and signature at the top level. They are used
  // although the fixture asks for a deb.
  server.respond(
      kManifestPath, 200,
      R"({"version": "0.2.12", "url": "https://hub.example/one.bin", "signature": "s"})");
  const auto single = one_endpoint(server).check();
  ASSERT_TRUE(single.ok()) << single.error().text();
  ASSERT_TRUE(single->has_value());
  EXPECT_EQ((*single)->download_url, "https://hub.example/one.bin");
  EXPECT_EQ((*single)->signature, "s");
}

TEST(UpdaterConstruction, FailsWithItsThreeTexts) {
  UpdaterFixture fixture;
  const auto no_endpoints = fixture.make();
  ASSERT_FALSE(no_endpoints.ok());
  EXPECT_EQ(no_endpoints.error().text(), "Updater does not have any endpoints set.");

  // Construction does not examine the key's content: "k" is enough for the successful case below.
  const auto settings =
      read_updater_settings({{"endpoints", {"https://hub.example/latest.json"}}, {"pubkey", "k"}});
  ASSERT_TRUE(settings.ok());
  // Neither path gives a folder to extract to: the root is its own parent, and a bare file name
  // has an empty one.
  for (const char* path : {"/", "kelvo-hub"}) {
    const auto no_parent = Updater::create(*settings, UpdaterOptions{}, path);
    ASSERT_FALSE(no_parent.ok()) << path;
    EXPECT_EQ(no_parent.error().text(), "Failed to determine updater package extract path.");
  }
  // Without a program path, the updater takes the running program's.
  const auto from_process = Updater::create(*settings, UpdaterOptions{});
  ASSERT_TRUE(from_process.ok()) << from_process.error().text();
  EXPECT_EQ(from_process->extract_path(), this_program().parent_path());
  // The OS message for an unreadable executable path cannot be provoked from inside the process.
}

}  // namespace
}  // namespace kelvo
