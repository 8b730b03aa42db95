#include "pages/serve_page_request.h"

#include <array>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "config/platform_table.h"
#include "pages/brotli_decompress.h"
#include "pages/content_type.h"
#include "pages/page_policy.h"
#include "pages/request_name.h"

namespace kelvo {
namespace {

// A name that matches no page still gets the loading page: "index.html" is the last try.
const EmbeddedAsset* find_page(const EmbeddedPages& pages, const std::string& name) {
  // The name "docs" tries "/docs", "/docs.html", "/docs/index.html" and "/index.html" in that
  // order, so an exact key wins.
  const std::array candidates = {name, name + ".html", name + "/index.html",
                                 std::string("index.html")};
  for (const auto& candidate : candidates)
    if (const auto* asset = pages.find("/" + candidate)) return asset;
  return nullptr;
}

// The shared script hashes go to each page, the inline ones only to the page whose key matches.
// CspHash holds views, so the strings of the page table must outlive the result.
std::vector<CspHash> hashes_of_page(const EmbeddedPages& pages, std::string_view key) {
  std::vector<CspHash> hashes;
  for (const auto hash : pages.script_hashes) hashes.push_back({hash, CspHashKind::script});
  for (const auto& page : pages.inline_hashes)
    if (page.page_key == key)
      for (const auto hash : page.hashes) hashes.push_back({hash, CspHashKind::script});
  return hashes;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Result<SchemeResponse> produce_page(const ShellConfig& config, std::string_view request_url,
                                    std::string_view local_origin) {
  if (config.pages == nullptr) return Error("no page table is compiled in");
  const std::string name = request_name(request_url, local_origin);
  const EmbeddedAsset* asset = find_page(*config.pages, name);
  if (asset == nullptr) return Error("no page for " + name);

  auto body = brotli_decompress(asset->brotli);
  if (!body) return Error(std::string(asset->key) + ": " + body.error().text());

  SchemeResponse response;
  response.body = std::move(body.value());
  std::string policy;
  const bool is_html = asset->key.ends_with(".html");
  if (is_html) {
    // `bytes` looks into response.body, so the text is copied out before the body is replaced
    // below.
    const std::string_view bytes(reinterpret_cast<const char*>(response.body.data()),
                                 response.body.size());
    // The check is much cheaper than the rewrite, and our pages are valid.
    std::string text = is_valid_utf8(bytes) ? std::string(bytes) : utf8_with_replacement(bytes);
    // Uses the key of the asset found, not the requested name: the fallback may serve
    // "/index.html" for another name.
    const auto hashes = hashes_of_page(*config.pages, asset->key);
    SecuredPage page = secure_html_page(std::move(text), config.content_security_policy, hashes);
    response.body = bytes_of(page.text);
    policy = std::move(page.policy);
  }

  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(local_origin));
  response.headers.emplace_back("Content-Type", std::string(content_type_for(name, response.body)));
  if (is_html) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  return response;
}

}  // namespace

SchemeResponse serve_page_request_for_origin(const ShellConfig& config,
                                             std::string_view request_url,
                                             std::string_view local_origin) {
  auto page = produce_page(config, request_url, local_origin);
  if (page) return std::move(page.value());
  SchemeResponse failure;
  failure.status = 500;
  // Without this header a cross-origin fetch could not read the error text.
  failure.headers.emplace_back("Access-Control-Allow-Origin", std::string(local_origin));
  failure.body = bytes_of(page.error().text());
  return failure;
}

SchemeResponse servePageRequest(const ShellConfig& config, std::string_view request_url) {
  return serve_page_request_for_origin(config, request_url, platform_table().local_origin);
}

SchemeRegistration local_page_scheme(std::shared_ptr<const ShellConfig> config) {
  SchemeRegistration registration;
  registration.scheme = std::string(platform_table().local_scheme);
  registration.origin = std::string(platform_table().local_origin);
  registration.handler = [config](const SchemeRequest& request, SchemeResponder respond) {
    respond(servePageRequest(*config, request.url));
  };
  return registration;
}

}  // namespace kelvo
