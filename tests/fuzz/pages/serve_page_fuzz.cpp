// Any request address, however broken, gets a complete answer from the compiled-in pages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "config/embedded_pages.h"
#include "config/platform_table.h"
#include "pages/request_name.h"
#include "pages/serve_page_request.h"

namespace {

const kelvo::ShellConfig& config() {
  static const kelvo::ShellConfig shell_config = [] {
    kelvo::ShellConfig c;
    c.content_security_policy =
        "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; script-src 'self'; "
        "img-src 'self' data:";
    c.pages = &kelvo::embedded_pages();
    return c;
  }();
  return shell_config;
}

void check(bool holds) {
  if (!holds) std::abort();
}

void check_response(const kelvo::SchemeResponse& response, std::string_view origin) {
  // The table holds /index.html, the last fallback, so every request is answered with a page.
  check(response.status == 200);
  check(response.headers.size() >= 2 && response.headers.size() <= 3);
  check(response.headers[0].first == "Access-Control-Allow-Origin");
  check(response.headers[0].second == origin);
  check(response.headers[1].first == "Content-Type" && !response.headers[1].second.empty());
  check(!response.body.empty());
  if (response.headers.size() == 3) {
    check(response.headers[2].first == "Content-Security-Policy");
    check(response.headers[2].second.find("script-src 'self' 'sha256-") != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view origins[] = {kelvo::platform_table().local_origin, "http://app.localhost"};
  for (const auto origin : origins) {
    // As a path below the origin, and as a whole address of any origin.
    const std::string below = std::string(origin) + "/" + std::string(input);
    check(kelvo::is_valid_utf8(kelvo::request_name(below, origin)));
    check_response(kelvo::serve_page_request_for_origin(config(), below, origin), origin);
    check(kelvo::is_valid_utf8(kelvo::request_name(input, origin)));
    check_response(kelvo::serve_page_request_for_origin(config(), input, origin), origin);
  }
  return 0;
}
