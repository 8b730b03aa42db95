/*
 * Drives test servers that run in another process. Calls that concern a server build a JSON
 * command with an "op" and usually a port, and hand it to control(), which opens a loopback
 * connection, sends one line, reads one line and closes again. A server is known here by its port
 * number alone: the constructor takes it from the "create" answer and the destructor gives it back
 * with "destroy". Handlers run in this process, inside on(), to fill a Response that is then
 * turned into JSON. Setup failures end the test program through fail_setup().
 */
#include "https_test_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/base64.h"

namespace httplib {

// Makes Headers treat "content-type" and "Content-Type" as the same key by comparing the letters
// folded to lower case.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // casts.
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Appends without looking for the name, so setting one name twice leaves two entries.
void Response::set_header(const std::string& name, const std::string& value) {
  headers.emplace_back(name, value);
}

// The body is replaced but the Content-Type is appended: a second call leaves two Content-Type
// entries.
void Response::set_content(const std::string& content, const std::string& content_type) {
  body = content;
  set_header("Content-Type", content_type);
}

void Response::set_redirect(const std::string& url, int redirect_status) {
  status = redirect_status;
  set_header("Location", url);
}

}  // namespace httplib

namespace kelvo::testing {
namespace {

// Ends the whole process, so callers go on without checking for errors, also in constructors and
// destructors, which have no return value to report one.
[[noreturn]] void fail_setup(const std::string& why) {
  std::fprintf(stderr, "HttpsTestServer: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string read_whole(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail_setup(std::string("cannot read ") + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Owns one Winsock handle and closes it at the end of the scope. Copying is barred because two
// owners would close the same handle twice.
class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// One command to the Linux-side control port, one answer.
nlohmann::json control(const nlohmann::json& command) {
  // Runs once per process, on the first command; the language also guards the static against two
  // threads arriving together.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) fail_setup("cannot start Winsock");
  // Read once as well, so the port file must exist before the first command. atoi stops at a line
  // end: "8443" with a newline after it gives 8443.
  static const int port = std::atoi(read_whole(KELVO_TEST_SERVER_PORT_FILE).c_str());
  Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s.get() == INVALID_SOCKET) fail_setup("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail_setup("cannot reach the test server's control port " + std::to_string(port));
  // dump() without an indent gives one line and escapes line breaks inside strings, so the added
  // newline is the sole one and marks the end of the command.
  const std::string line = command.dump() + "\n";
  // A partial send counts as a failure; the rest is not sent later.
  if (send(s.get(), line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
    fail_setup("cannot send to the test server");
  std::string reply;
  char buffer[4096];
  // TCP may split the answer over several reads, so pieces are collected until the newline
  // arrives.
  while (reply.find('\n') == std::string::npos) {
    const int got = recv(s.get(), buffer, sizeof buffer, 0);
    if (got <= 0) fail_setup("the test server closed the control connection");
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  auto answer = nlohmann::json::parse(reply.substr(0, reply.find('\n')));
  // A refusal from the server side ends here, so callers can pick fields out of the answer
  // directly.
  if (answer.contains("error")) fail_setup(answer["error"].get<std::string>());
  return answer;
}

// Bodies may hold arbitrary bytes, while dump() throws on strings that are not UTF-8; base64 turns
// them into plain ASCII.
std::string as_base64(const std::string& bytes) {
  return base64_encode(std::string_view(bytes));
}

}  // namespace

// The case of the name does not matter. For a repeated header one of its values is returned.
std::string RecordedRequest::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

HttpsTestServer::HttpsTestServer()
    : port_(control({{"op", "create"}})["port"].get<std::uint16_t>()) {}

HttpsTestServer::HttpsTestServer(std::uint16_t port)
    : port_(control({{"op", "create"}, {"port", port}})["port"].get<std::uint16_t>()) {}

HttpsTestServer::~HttpsTestServer() {
  control({{"op", "destroy"}, {"port", port_}});
}

std::string HttpsTestServer::origin() const {
  return "https://localhost:" + std::to_string(port_);
}

std::string HttpsTestServer::url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

// Calls the handler with an empty request before the command is sent, so later changes to state
// the handler captured do not reach the answer.
void HttpsTestServer::on(const std::string& path, Handler handler) {
  httplib::Response response;
  handler(httplib::Request{}, response);
  nlohmann::json answer = {{"status", response.status},
                           {"headers", response.headers},
                           {"body", as_base64(response.body)},
                           {"delay_ms", response.delay.count()},
                           {"stall", response.stall},
                           {"pause_ms", response.pause.count()},
                           {"announce_length", response.announce_length}};
  answer["pieces"] = nlohmann::json::array();
  for (const auto& piece : response.pieces) answer["pieces"].push_back(as_base64(piece));
  if (response.drop)
    answer["drop"] = {{"prefix", as_base64(response.drop->first)},
                      {"length", response.drop->second}};
  control({{"op", "answer"}, {"port", port_}, {"path", path}, {"answer", answer}});
}

void HttpsTestServer::respond(const std::string& path, int status, std::string body,
                              std::string content_type) {
  // Capturing by reference is enough because on() calls the lambda before it returns. An empty
  // body sets no Content-Type.
  on(path, [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    if (!body.empty()) response.set_content(body, content_type);
  });
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::vector<RecordedRequest> list;
  // Held here: a range over a member of the temporary answer would outlive the answer.
  const nlohmann::json answer = control({{"op", "requests"}, {"port", port_}});
  for (const auto& item : answer["requests"]) {
    RecordedRequest request{
        item["method"], item["target"], item["path"], {}, item["client_port"].get<int>()};
    for (const auto& header : item["headers"])
      request.headers.emplace(header[0].get<std::string>(), header[1].get<std::string>());
    list.push_back(std::move(request));
  }
  return list;
}

// Counts distinct client ports: requests from 50001, 50001 and 50002 give 2. A connection that
// brought no request does not show.
std::size_t HttpsTestServer::connections() const {
  std::set<int> ports;
  for (const auto& request : requests()) ports.insert(request.client_port);
  return ports.size();
}

HttpsTestServer::Handler HttpsTestServer::stalling() {
  return [](const httplib::Request&, httplib::Response& response) { response.stall = true; };
}

void HttpsTestServer::release_stalled() {
  control({{"op", "release"}, {"port", port_}});
}

HttpsTestServer::Handler HttpsTestServer::delayed(std::chrono::milliseconds delay, Handler inner) {
  return [delay, inner = std::move(inner)](const httplib::Request& request,
                                           httplib::Response& response) {
    // The delay is set after inner ran, so the outer value wins: 100 ms around an inner 50 ms
    // gives 100, not 150.
    inner(request, response);
    response.delay = delay;
  };
}

HttpsTestServer::Handler HttpsTestServer::trickling(std::vector<std::string> pieces,
                                                    std::chrono::milliseconds pause,
                                                    bool announce_length) {
  return [pieces = std::move(pieces), pause, announce_length](const httplib::Request&,
                                                              httplib::Response& response) {
    response.set_header("Content-Type", "application/octet-stream");
    response.pieces = pieces;
    response.pause = pause;
    response.announce_length = announce_length;
  };
}

HttpsTestServer::Handler HttpsTestServer::dropping_after(std::string prefix,
                                                         std::size_t announced_length) {
  return [prefix = std::move(prefix), announced_length](const httplib::Request&,
                                                        httplib::Response& response) {
    response.drop.emplace(prefix, announced_length);
  };
}

const std::string& HttpsTestServer::certificate_pem() {
  static const std::string pem = read_whole(KELVO_TEST_TLS_CERT);
  return pem;
}

const char* HttpsTestServer::certificate_path() {
  return KELVO_TEST_TLS_CERT;
}

std::uint16_t HttpsTestServer::unused_port() {
  return control({{"op", "unused_port"}})["port"].get<std::uint16_t>();
}

TunnelingProxy::TunnelingProxy()
    : port_(control({{"op", "create_proxy"}})["port"].get<std::uint16_t>()) {}

TunnelingProxy::~TunnelingProxy() {
  control({{"op", "destroy"}, {"port", port_}});
}

std::vector<std::string> TunnelingProxy::tunnels() const {
  return control({{"op", "tunnels"}, {"port", port_}})["targets"].get<std::vector<std::string>>();
}

}  // namespace kelvo::testing
