/*
 * Checks how a request address becomes a response with a status, headers and a body taken from a
 * table of Brotli-compressed pages. The expected values are worked out independently: compiled_in
 * decompresses a page with the library and csp_sha256 hashes the result, and both are compared
 * with what the serving code returns. Tests on the compiled-in table cover the real pages, while
 * FixturePages builds small tables for nonces, broken text, folders and failures. The last test
 * sends the same addresses through the registered scheme handler and expects the same answers as
 * from a direct call.
 */
#include "pages/serve_page_request.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "config/embedded_pages.h"
#include "config/platform_table.h"

namespace kelvo {
namespace {

// script-src stands between two other directives, so the tests can tell a hash added to that
// directive from one put at the end of the policy.
constexpr std::string_view kConfiguredPolicy =
    "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; script-src 'self'; "
    "img-src 'self' data:";

// The config keeps only the pointer, so the page table must outlive it. Null is allowed and stands
// for having no table.
ShellConfig config_with(const EmbeddedPages* pages) {
  ShellConfig config;
  config.content_security_policy = std::string(kConfiguredPolicy);
  config.pages = pages;
  return config;
}

// Decompressed here with the library directly, not with the code under test.
std::string compiled_in(std::string_view key) {
  // Failures come back as marker text instead of stopping the test, so a comparison with a real
  // body fails and names the key.
  const EmbeddedAsset* asset = embedded_pages().find(key);
  if (asset == nullptr) return "<missing " + std::string(key) + ">";
  std::string out(1 << 20, '\0');
  // Goes in as the capacity of the buffer and comes out as the decoded length. A page of more than
  // 1 MiB would not fit and would be reported as corrupt.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return "<corrupt " + std::string(key) + ">";
  out.resize(size);
  return out;
}

// An address of this system's local origin.
std::string local(std::string_view path) {
  return std::string(platform_table().local_origin) + std::string(path);
}

std::string body_text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Names are compared exactly, including case, and the first match wins. An absent header gives
// nullopt, which differs from a header with an empty value.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

// Builds a CSP source expression from the uncompressed bytes, since a browser hashes the script as
// it receives it. The single quotes are part of the expression.
std::string csp_sha256(const std::string& bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return "'sha256-" + base64_encode(std::span<const std::uint8_t>(digest)) + "'";
}

struct RequestCase {
  std::string path;  // below the local origin
  std::string key;   // the page expected in the body
  std::string type;
};

// Query, fragment, trailing slash and percent-encoding do not change the page, and a path without
// a page of its own gets the index with status 200 instead of an error.
const RequestCase kRequests[] = {
    {"", "/index.html", "text/html"},
    {"/", "/index.html", "text/html"},
    {"/?fehler", "/index.html", "text/html"},
    {"/index.html", "/index.html", "text/html"},
    {"/index", "/index.html", "text/html"},
    {"/anything/else", "/index.html", "text/html"},
    {"/start", "/index.html", "text/html"},
    {"/laden.css", "/laden.css", "text/css"},
    {"/laden.css/", "/laden.css", "text/css"},
    {"/laden%2Ecss", "/laden.css", "text/css"},
    {"/laden.js", "/laden.js", "text/javascript"},
    {"/laden.js?v=2#x", "/laden.js", "text/javascript"},
};

class ServePageRequestTest : public testing::TestWithParam<std::string> {};

TEST_P(ServePageRequestTest, AnswersEachPathWithItsPageTypeAndHeaders) {
  const std::string origin = GetParam();
  const ShellConfig config = config_with(&embedded_pages());
  // The configured policy with the hash of the script file appended to script-src; the other
  // directives stay as they were.
  const std::string index_policy =
      "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; "
      "script-src 'self' " +
      csp_sha256(compiled_in("/laden.js")) + "; img-src 'self' data:";
  for (const auto& c : kRequests) {
    SCOPED_TRACE("path: " + c.path);
    const SchemeResponse response = serve_page_request_for_origin(config, origin + c.path, origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body_text(response), compiled_in(c.key));
    Headers expected = {{"Access-Control-Allow-Origin", origin}, {"Content-Type", c.type}};
    // The policy goes last because the header lists are compared as sequences, order included. The
    // style sheet and the script carry no policy.
    if (c.key == "/index.html") expected.emplace_back("Content-Security-Policy", index_policy);
    EXPECT_EQ(response.headers, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrigins, ServePageRequestTest,
                         testing::Values("app://localhost", "http://app.localhost"));

TEST(ServePageRequest, UsesThisSystemsLocalOrigin) {
  const ShellConfig config = config_with(&embedded_pages());
  const SchemeResponse response =
      servePageRequest(config, std::string(platform_table().local_origin) + "/laden.js");
  EXPECT_EQ(body_text(response), compiled_in("/laden.js"));
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"),
            std::string(platform_table().local_origin));
}

TEST(ServePageRequest, CompiledInTableHoldsTheThreePagesAndTheScriptHash) {
  const EmbeddedPages& pages = embedded_pages();
  ASSERT_EQ(pages.assets.size(), 3u);
  EXPECT_NE(pages.find("/index.html"), nullptr);
  EXPECT_NE(pages.find("/laden.css"), nullptr);
  EXPECT_NE(pages.find("/laden.js"), nullptr);
  ASSERT_EQ(pages.script_hashes.size(), 1u);
  EXPECT_EQ(pages.script_hashes[0], csp_sha256(compiled_in("/laden.js")));
  // The index has an entry here even though its hash list is empty.
  ASSERT_EQ(pages.inline_hashes.size(), 1u);
  EXPECT_EQ(pages.inline_hashes[0].page_key, "/index.html");
  EXPECT_TRUE(pages.inline_hashes[0].hashes.empty());
}

// A small page table of our own, for what the compiled-in pages do not exercise.
class FixturePages {
 public:
  // Brotli needs room for its worst case, so the buffer starts at that bound and is cut to the
  // size actually written.
  void add(std::string key, const std::string& content) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, content.size(),
        reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
    out.resize(size);
    add_raw(std::move(key), std::move(out));
  }
  // Stores bytes as they are, which lets a test plant a stream that does not decode. Keys and
  // streams sit behind unique_ptr so that their addresses stay fixed while the vectors grow, and
  // table entries made from them stay good.
  void add_raw(std::string key, std::vector<unsigned char> bytes) {
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    streams_.push_back(std::make_unique<std::vector<unsigned char>>(std::move(bytes)));
    assets_.push_back({*keys_.back(), *streams_.back()});
  }
  void set_script_hashes(std::vector<std::string_view> hashes) {
    script_hashes_ = std::move(hashes);
  }
  // Holds one page's hashes at a time; a second call replaces the first. The text behind the views
  // is not copied, so callers pass literals or other strings that outlive the fixture.
  void set_inline_hashes(std::string_view page, std::vector<std::string_view> hashes) {
    page_hashes_ = std::move(hashes);
    inline_ = {{page, page_hashes_}};
  }
  // Call this after the pages and hashes are in, because the table is put together from what the
  // fixture holds at that moment. The pointer leads into the fixture and is valid only as long as
  // the fixture lives.
  const EmbeddedPages* table() {
    pages_ = EmbeddedPages{assets_, script_hashes_, inline_};
    return &pages_;
  }

 private:
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<std::vector<unsigned char>>> streams_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<std::string_view> script_hashes_;
  std::vector<std::string_view> page_hashes_;
  std::vector<InlineScriptHashes> inline_;
  EmbeddedPages pages_;
};

TEST(ServePageRequest, NonceTokensOfAPageBecomeNoncesInItsPolicy) {
  FixturePages fixture;
  fixture.add("/index.html", "<!doctype html><p>leer</p>");
  fixture.add("/seite.html",
              "<!doctype html><script nonce=\"__SHELL_SCRIPT_NONCE__\">a()</script>"
              "<script nonce=\"__SHELL_SCRIPT_NONCE__\">b()</script>"
              "<style nonce=\"__SHELL_STYLE_NONCE__\">p{}</style>");
  fixture.set_script_hashes({"'sha256-DATEI'"});
  fixture.set_inline_hashes("/seite.html", {"'sha256-INLINE'"});
  ShellConfig config = config_with(fixture.table());
  // There is no script-src here, so one has to be added at the end. It starts from the 'self' of
  // default-src, because a script-src of its own replaces default-src for scripts.
  config.content_security_policy = "default-src 'self'; style-src 'self'";

  const SchemeResponse response =
      serve_page_request_for_origin(config, "http://app.localhost/seite", "http://app.localhost");
  const std::string body = body_text(response);
  EXPECT_EQ(body.find("__SHELL_"), std::string::npos);

  std::vector<std::string> nonces;
  // Only digits match, so a token left in the body would lower the count. Matches come in document
  // order: 0 and 1 belong to the scripts, 2 to the style.
  const std::regex nonce("nonce=\"([0-9]+)\"");
  for (std::sregex_iterator it(body.begin(), body.end(), nonce), end; it != end; ++it)
    nonces.push_back((*it)[1]);
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[1]);
  // In script-src the nonces come first, then the hashes of script files, then the page's inline
  // hashes.
  EXPECT_EQ(header(response, "Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'nonce-" + nonces[2] +
                "'; script-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] +
                "' 'sha256-DATEI' 'sha256-INLINE'");

  // The other page has no inline hashes of its own and no tokens: only the file hash.
  const SchemeResponse index =
      serve_page_request_for_origin(config, "http://app.localhost/", "http://app.localhost");
  EXPECT_EQ(header(index, "Content-Security-Policy"),
            "default-src 'self'; style-src 'self'; script-src 'self' 'sha256-DATEI'");
}

TEST(ServePageRequest, HtmlPagesAreServedAsValidUtf8) {
  FixturePages fixture;
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape. The lone 0xff and the cut-off sequence starting with 0xc3 each become U+FFFD, the
  // bytes EF BF BD.
  fixture.add("/index.html",
              "<p>a\xff"
              "b\xc3</p>");
  fixture.add("/daten.bin", "a\xff");
  const ShellConfig config = config_with(fixture.table());
  EXPECT_EQ(body_text(servePageRequest(config, local("/"))),
            "<p>a\xef\xbf\xbd"
            "b\xef\xbf\xbd</p>");
  // Only HTML pages are taken as text; other pages keep their bytes.
  const SchemeResponse data = servePageRequest(config, local("/daten.bin"));
  EXPECT_EQ(body_text(data), "a\xff");
  EXPECT_EQ(header(data, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(data, "Content-Security-Policy"), std::nullopt);
}

TEST(ServePageRequest, DirectoryIndexFallbackAndTypeFromTheRequestName) {
  FixturePages fixture;
  fixture.add("/index.html", "<!doctype html>");
  fixture.add("/hilfe/index.html", "<!doctype html><p>Hilfe</p>");
  fixture.add("/bild.png", "\x89PNG\r\n\x1a\n");
  const ShellConfig config = config_with(fixture.table());

  // The request ends in a slash and no page is stored under "/hilfe", so the folder's own index
  // answers before the top-level one is considered.
  const SchemeResponse help = servePageRequest(config, local("/hilfe/"));
  EXPECT_EQ(body_text(help), "<!doctype html><p>Hilfe</p>");
  EXPECT_EQ(header(help, "Content-Type"), "text/html");
  EXPECT_TRUE(header(help, "Content-Security-Policy").has_value());

  // "/bild" finds no page and falls back to the index, recognised as HTML.
  const SchemeResponse fallback = servePageRequest(config, local("/bild"));
  EXPECT_EQ(body_text(fallback), "<!doctype html>");
  EXPECT_EQ(header(fallback, "Content-Type"), "text/html");
  EXPECT_EQ(header(servePageRequest(config, local("/bild.png")), "Content-Type"), "image/png");
}

TEST(ServePageRequest, AnswersWithStatus500WhenNoPageCanBeProduced) {
  FixturePages without_index;
  without_index.add("/laden.css", "p{}");
  FixturePages corrupt;
  corrupt.add_raw("/index.html", {0xff, 0xff, 0xff, 0xff});
  FixturePages empty;

  struct Case {
    std::string name;
    const EmbeddedPages* pages;
  };
  // The requested path matches no page, so all four cases come down to the index, which is absent,
  // undecodable or without a table to look in.
  const Case cases[] = {{"no index", without_index.table()},
                        {"corrupt stream", corrupt.table()},
                        {"empty table", empty.table()},
                        {"no table", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SchemeResponse response = servePageRequest(config_with(c.pages), local("/nichts-da"));
    EXPECT_EQ(response.status, 500);
    // An error answer still names the allowed origin, but carries neither a content type nor a
    // policy.
    EXPECT_EQ(
        response.headers,
        (Headers{{"Access-Control-Allow-Origin", std::string(platform_table().local_origin)}}));
    EXPECT_FALSE(response.body.empty());
  }
  // The style sheet itself can still be served from the table without an index.
  EXPECT_EQ(servePageRequest(config_with(without_index.table()), local("/laden.css")).status, 200);
}

TEST(LocalPageScheme, AnswersEveryRequestFromThePageTable) {
  auto config = std::make_shared<const ShellConfig>(config_with(&embedded_pages()));
  SchemeRegistration pages = local_page_scheme(config);
  EXPECT_EQ(pages.scheme, "app");
  EXPECT_EQ(pages.origin, platform_table().local_origin);
  EXPECT_TRUE(pages.secure && pages.cors_enabled);
  for (const std::string& url :
       {local("/index.html"), local("/?fehler"), local("/laden.js"), local("/missing")}) {
    std::optional<SchemeResponse> page;
    // The response is checked right after this call, so the handler has to call back before it
    // returns. The optional tells a handler that never answered from one that sent an empty
    // response.
    pages.handler({"main", url, "GET", {}, {}},
                  [&](SchemeResponse response) { page = std::move(response); });
    ASSERT_TRUE(page.has_value()) << url;
    SchemeResponse expected = servePageRequest(*config, url);
    EXPECT_EQ(page->status, expected.status) << url;
    EXPECT_EQ(page->headers, expected.headers) << url;
    EXPECT_EQ(page->body, expected.body) << url;
  }
}

}  // namespace
}  // namespace kelvo
