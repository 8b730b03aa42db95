/*
 * Runs an HTTPS server on a free loopback port, so tests can exercise real TLS connections. The
 * constructor starts a listener thread; one catch-all GET route records each request and passes it
 * to the handler registered for its path. The handler factories produce slow, stalled, piecewise
 * or broken-off answers. mutex_ guards the handlers, the recorded requests and the state that
 * waiting handlers watch, and wake_ ends their waits on release or shutdown. Several handlers hold
 * a pointer to the server and must not be used after it is gone.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace kelvo::testing {
namespace {

// Aborts the whole test process, because without a certificate or a port no test using the server
// could give a meaningful result.
[[noreturn]] void fail_setup(const std::string& why) {
  std::cerr << "HttpsTestServer: " << why << "\n";
  std::abort();
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  // A missing header and one with an empty value both come back as an empty string.
  const auto found = headers.find(name);  // the map compares names without case
  return found == headers.end() ? std::string() : found->second;
}

HttpsTestServer::HttpsTestServer()
    : server_(std::make_unique<httplib::SSLServer>(KELVO_TEST_TLS_CERT, KELVO_TEST_TLS_KEY)) {
  if (!server_->is_valid()) fail_setup(std::string("cannot load ") + KELVO_TEST_TLS_CERT);
  // Matches any path, so the choice of handler is left to dispatch and tests can add handlers
  // while the server is running.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) fail_setup("cannot bind a loopback port");
  port_ = static_cast<std::uint16_t>(port);
  // listen_after_bind blocks until stop(), hence the thread. The loop after it waits until the
  // server runs, so a test can connect at once and the destructor never calls stop() before
  // listening has begun.
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
  {
    // The flag is set under the mutex so that a handler between testing it and falling asleep
    // cannot miss the wake-up. Waiting handlers must be woken before join(), which would otherwise
    // wait for them.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  server_->stop();
  listener_.join();
}

std::string HttpsTestServer::origin() const {
  return "https://localhost:" + std::to_string(port_);
}

std::string HttpsTestServer::url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

void HttpsTestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier handler for the same path. A request already being answered keeps the copy
  // it took in dispatch.
  handlers_[path] = std::move(handler);
}

void HttpsTestServer::respond(const std::string& path, int status, std::string body,
                              std::string content_type) {
  on(path, [status, body = std::move(body), content_type = std::move(content_type)](
               const httplib::Request&, httplib::Response& response) {
    response.status = status;
    if (!body.empty()) response.set_content(body, content_type);
  });
}

std::size_t HttpsTestServer::connections() const {
  std::lock_guard lock(mutex_);
  // Requests on one kept-alive connection share a client port: ports 50001, 50001 and 50002 count
  // as two connections. A connection that sent no request is not counted.
  std::set<int> ports;
  for (const auto& request : requests_) ports.insert(request.client_port);
  return ports.size();
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so requests answered with 404 are listed too. target includes
    // the query, while path, used for the lookup, does not.
    requests_.push_back(
        {request.method, request.target, request.path, request.headers, request.remote_port});
    if (auto found = handlers_.find(request.path); found != handlers_.end())
      handler = found->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  // Runs on a copy and without the lock: stalling and delayed handlers lock mutex_ themselves, and
  // a slow answer must not hold up other requests.
  handler(request, response);
}

bool HttpsTestServer::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the full time has passed, false when the server is stopping and the caller should
  // give up.
  return !wake_.wait_for(lock, duration, [this] { return stopping_; });
}

HttpsTestServer::Handler HttpsTestServer::stalling() {
  return [this](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    // Remembers the number at arrival, so a release frees those already waiting and not later
    // requests. One that arrives at 0 goes on when the number becomes 1; the next one starts at 1
    // and waits for 2.
    const std::uint64_t generation = release_generation_;
    wake_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
    response.status = 503;
  };
}

void HttpsTestServer::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  wake_.notify_all();
}

HttpsTestServer::Handler HttpsTestServer::delayed(std::chrono::milliseconds delay, Handler inner) {
  return [this, delay, inner = std::move(inner)](const httplib::Request& request,
                                                 httplib::Response& response) {
    if (!wait_for(delay)) {
      response.status = 503;
      return;
    }
    inner(request, response);
  };
}

HttpsTestServer::Handler HttpsTestServer::trickling(std::vector<std::string> pieces,
                                                    std::chrono::milliseconds pause,
                                                    bool announce_length) {
  // httplib calls the provider after the handler has returned, so the pieces are held by a shared
  // pointer that the lambdas copy.
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(pieces));
  return
      [this, shared, pause, announce_length](const httplib::Request&, httplib::Response& response) {
        // Each call of the provider sends the piece that starts at the given offset.
        auto send_piece_at = [this, shared, pause](std::size_t offset, httplib::DataSink& sink) {
          std::size_t start = 0;
          for (std::size_t index = 0; index < shared->size(); ++index) {
            const std::string& piece = (*shared)[index];
            // For "ab" and "cde", offset 0 sends "ab" and offset 2 pauses, then sends "cde". Empty
            // pieces are passed over, since they share their offset with the next piece and
            // writing them would make no progress.
            if (start == offset && !piece.empty()) {
              if (index > 0 && !wait_for(pause)) return false;
              return sink.write(piece.data(), piece.size());
            }
            start += piece.size();
          }
          return false;
        };
        std::size_t total = 0;
        for (const auto& piece : *shared) total += piece.size();
        if (announce_length) {
          response.set_content_provider(
              total, "application/octet-stream",
              [send_piece_at](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return send_piece_at(offset, sink);
              });
        } else {
          // Chunked transfer sends no length, so the client learns of no total. The end has to be
          // marked by done() once the offset reaches the sum of the pieces.
          response.set_chunked_content_provider(
              "application/octet-stream",
              [send_piece_at, total](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= total) {
                  sink.done();
                  return true;
                }
                return send_piece_at(offset, sink);
              });
        }
      };
}

HttpsTestServer::Handler HttpsTestServer::dropping_after(std::string prefix,
                                                         std::size_t announced_length) {
  return [prefix = std::move(prefix), announced_length](const httplib::Request&,
                                                        httplib::Response& response) {
    response.set_content_provider(
        announced_length, "application/octet-stream",
        [prefix](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // With a prefix of 3 bytes and 10 announced, the first call sends 3 and the second, at
          // offset 3, fails, leaving the client 7 short. announced_length must exceed the prefix,
          // or the answer would be complete.
          if (offset == 0 && !prefix.empty()) return sink.write(prefix.data(), prefix.size());
          return false;  // httplib closes the connection
        });
  };
}

const std::string& HttpsTestServer::certificate_pem() {
  // Read once, on first use; initialisation of a local static is thread-safe, and the reference
  // stays valid until the program ends.
  static const std::string pem = [] {
    std::ifstream file(KELVO_TEST_TLS_CERT, std::ios::binary);
    if (!file) fail_setup(std::string("cannot read ") + KELVO_TEST_TLS_CERT);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return pem;
}

const char* HttpsTestServer::certificate_path() {
  return KELVO_TEST_TLS_CERT;
}

std::uint16_t HttpsTestServer::unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail_setup("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then reads back which it was.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    fail_setup("cannot find a free port");
  }
  // Bound but never listening, and closed: connecting is refused.
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace kelvo::testing
