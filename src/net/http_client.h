#pragma once
// HTTP client on libcurl: one client per call, a total time limit per request, streamed bodies,
// optional limits on the body's size and on a stalled transfer, TLS checks on, the system's
// proxy settings; each request on a connection of its own unless clients share a connection
// cache (net/connection_share.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/headers.h"
#include "base/result.h"

namespace kelvo {

class ConnectionShare;

struct HttpClientOptions {
  std::string user_agent;
  // The whole request, from connecting to the end of the body; none means no limit.
  std::optional<std::chrono::milliseconds> total_timeout;
  // A body wanted by the reader that is longer than this is refused: an announced length before
  // a byte of it is read (the reader's head then has no length), otherwise the piece that
  // crosses it. None means no limit.
  std::optional<std::uint64_t> body_limit;
  // The request ends when less than one byte a second arrives for this long (whole seconds);
  // none means it may wait for ever.
  std::optional<std::chrono::seconds> stall_limit;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::string extra_trusted_cert_pem;  // trusted in addition to the system's store
  // Keeps this client's connections open for the next request of any client that uses the same
  // share; none: the connection closes with the request.
  std::shared_ptr<ConnectionShare> connections;
};

struct HttpResponseHead {
  int status = 0;
  std::string reason;  // reason phrase, e.g. "Not Found"
  Headers headers;
  std::optional<std::uint64_t> content_length;  // only when announced and usable
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

class HttpClient {
 public:
  static Result<HttpClient> create(HttpClientOptions options);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // on_head runs once when the headers have arrived; returning false ends the request without
  // reading the body. on_chunk receives each piece of the body; returning false aborts.
  Result<HttpResponseHead> get(
      std::string_view url, const Headers& headers,
      const std::function<bool(const HttpResponseHead&)>& on_head,
      const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) const;

  // Reads the whole body.
  Result<HttpResponse> get(std::string_view url, const Headers& headers = {}) const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Content-Length as a download total: visible ASCII (tab allowed), an unsigned 64-bit decimal
// number with an optional leading "+"; anything else gives none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace kelvo
