#pragma once
// The HTTPS test server of the portable tests, for the Windows test programs: the servers run
// on the Linux side (tests/win32/https_test_server.py, started by a ctest fixture) and are
// reached over 127.0.0.1 with the same real TLS and test certificate. The class has the same
// interface as tests/unit/support's, so the test sources are shared.
//
// A handler is called once, when it is set, to learn the answer; the server then gives that
// answer to every request for the path. (The tests' handlers answer alike to every request.)

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The request and response types of cpp-httplib as far as the tests use them. Here they only
// carry the answer to the Linux-side server.
namespace httplib {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request {};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set_header(const std::string& name, const std::string& value);
  void set_content(const std::string& content, const std::string& content_type);
  void set_redirect(const std::string& url, int redirect_status = 302);

  // How the answer is sent, set by the handler makers below.
  std::chrono::milliseconds delay{0};
  bool stall = false;
  std::vector<std::string> pieces;
  std::chrono::milliseconds pause{0};
  bool announce_length = true;
  std::optional<std::pair<std::string, std::size_t>> drop;  // prefix, announced length
};

}  // namespace httplib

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

  // A fresh server on 127.0.0.1 on a free port; reached as https://localhost:<port>.
  HttpsTestServer();
  // The same on a given port, for a program that has the address compiled in.
  explicit HttpsTestServer(std::uint16_t port);
  // Releases stalled requests, then stops.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const;
  std::string url(std::string_view path_and_query) const;

  void on(const std::string& path, Handler handler);
  void respond(const std::string& path, int status, std::string body,
               std::string content_type = "application/json");

  std::vector<RecordedRequest> requests() const;
  // How many connections the requests so far came over.
  std::size_t connections() const;

  Handler stalling();
  void release_stalled();
  Handler delayed(std::chrono::milliseconds delay, Handler inner);
  Handler trickling(std::vector<std::string> pieces, std::chrono::milliseconds pause,
                    bool announce_length = true);
  static Handler dropping_after(std::string prefix, std::size_t announced_length);

  static const std::string& certificate_pem();
  static const char* certificate_path();
  static std::uint16_t unused_port();

 private:
  std::uint16_t port_ = 0;
};

// An HTTP proxy on the Linux side that only tunnels (CONNECT).
class TunnelingProxy {
 public:
  TunnelingProxy();
  ~TunnelingProxy();
  TunnelingProxy(const TunnelingProxy&) = delete;
  TunnelingProxy& operator=(const TunnelingProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "host:port" of every tunnel asked for so far.
  std::vector<std::string> tunnels() const;

 private:
  std::uint16_t port_ = 0;
};

}  // namespace kelvo::testing
