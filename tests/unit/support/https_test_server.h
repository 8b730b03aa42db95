#pragma once
// An HTTPS server on loopback for tests: real TLS with the development certificate, a free port,
// handlers per path that a test may set at any time, and handlers that stall, delay, trickle or
// drop the connection.
//
//   kelvo::testing::HttpsTestServer server;
//   server.respond("/api/version", 200, R"({"version":"1.0.0"})");
//   HttpClientOptions options{.extra_trusted_cert_pem = HttpsTestServer::certificate_pem()};
//   ... client.get(server.url("/api/version")) ...

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // decoded path without the query
  httplib::Headers headers;
  int client_port = 0;  // the client's end of the connection: one port, one connection

  std::string header(const std::string& name) const;  // empty when absent
};

class HttpsTestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Listens on 127.0.0.1 on a free port; reached as https://localhost:<port>.
  HttpsTestServer();
  // Releases stalled and delayed handlers, then stops.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const;                              // "https://localhost:<port>"
  std::string url(std::string_view path_and_query) const;  // origin() + path_and_query

  // GET handlers by exact path (the query is not part of the match); unknown paths get 404.
  void on(const std::string& path, Handler handler);
  void respond(const std::string& path, int status, std::string body,
               std::string content_type = "application/json");

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // How many connections the requests so far came over.
  std::size_t connections() const;

  // Handler makers. Waiting ones end early when the server shuts down.
  // Never answers until release_stalled() or shutdown; then answers 503.
  Handler stalling();
  void release_stalled();
  // Waits, then runs the inner handler.
  Handler delayed(std::chrono::milliseconds delay, Handler inner);
  // Sends the pieces with a pause before every piece but the first; with a length the response
  // carries Content-Length (the sum), otherwise it is chunked.
  Handler trickling(std::vector<std::string> pieces, std::chrono::milliseconds pause,
                    bool announce_length = true);
  // Announces announced_length bytes, sends only prefix, then closes the connection.
  static Handler dropping_after(std::string prefix, std::size_t announced_length);

  // The certificate the server presents, for the client's extra trust.
  static const std::string& certificate_pem();
  static const char* certificate_path();
  // A loopback port on which nothing listens (connection refused).
  static std::uint16_t unused_port();

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  // Waits for the duration or until shutdown; false when shutting down.
  bool wait_for(std::chrono::milliseconds duration);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::uint64_t release_generation_ = 0;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kelvo::testing
