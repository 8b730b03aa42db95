/*
 * Runs the dev hub: HTTPS servers for two ports on the loopback addresses, each with a listener
 * thread and the same routes. A request first passes the pre-routing handler, which logs it and
 * may let a rule of the current scenario delay or replace the answer; otherwise the page routes
 * answer. The paths under /__devhub/ skip that step and serve the tests, which post scenarios and
 * reports and read the log there. Workers that wait do so on one shared stop signal, so that
 * stop() can wake them before it joins the threads.
 */
#include "hub_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "bench_pages.h"
#include "demo_pages.h"

namespace kelvo::devhub {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr auto kLongestStall = std::chrono::minutes(10);
constexpr const char* kHtml = "text/html; charset=utf-8";

// With start position 0, rfind tests just the beginning of the path. "/__devhub/report" matches;
// "/__devhub" without the last slash does not.
bool is_control_path(const std::string& path) {
  return path.rfind("/__devhub/", 0) == 0;
}

// "/a?x=1" gives "x=1". A target without a question mark and one that ends in it both give an
// empty string.
std::string query_of(const httplib::Request& request) {
  const auto mark = request.target.find('?');
  return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

// Names are put in lower case, so a reader of the log need not care how the client wrote them. A
// header sent twice becomes one entry: "a" and "b" are recorded as "a, b".
json headers_of(const httplib::Request& request) {
  json headers = json::object();
  for (const auto& [name, value] : request.headers) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
        key == "local_port") {
      continue;  // added by the server library, not sent by the client
    }
    if (headers.contains(key)) {
      headers[key] = headers[key].get<std::string>() + ", " + value;
    } else {
      headers[key] = value;
    }
  }
  return headers;
}

json request_record(const httplib::Request& request, int port, const char* kind) {
  return json{{"kind", kind},
              {"port", port},
              {"method", request.method},
              {"path", request.path},
              {"query", query_of(request)},
              {"headers", headers_of(request)}};
}

// Ends the TCP connection under the TLS session without a byte of answer.
void drop_connection(const httplib::Request& request) {
  // Without TLS there is no session to take the socket from. The socket is shut down and not
  // closed, because the descriptor still belongs to the server library.
  if (request.ssl == nullptr) return;
  const int fd = SSL_get_fd(request.ssl);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// An empty file gives an empty string, while nullopt means that the file could not be opened.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Bytes of a body at an offset, valid for the given length; bodies may be made as they are sent.
using BodyBytes = std::function<const char*(std::size_t offset, std::size_t length)>;

// Registers a provider that the library calls while sending, after the handler has returned. It
// therefore copies what it needs from `rule`, and `stop` has to outlive the transfer. `chunk` must
// not be 0, or no piece would make progress. A size of 10 with chunks of 4 goes out as 4, 4 and 2,
// with a pause after the first two pieces. A stop during a pause returns false, which aborts the
// transfer.
void set_paced_body(httplib::Response& response, std::size_t size, BodyBytes bytes_at,
                    std::size_t chunk, const std::string& type, const Rule& rule,
                    StopSignal& stop) {
  const milliseconds pause(rule.chunk_delay_ms);
  if (rule.content_length) {
    response.set_content_provider(
        size, type,
        [size, bytes_at, chunk, pause, &stop](std::size_t offset, std::size_t length,
                                              httplib::DataSink& sink) {
          const std::size_t n = std::min(chunk, length);
          if (!sink.write(bytes_at(offset, n), n)) return false;
          if (pause.count() > 0 && offset + n < size) return !stop.wait_for(pause);
          return true;
        });
  } else {
    response.set_chunked_content_provider(
        type, [size, bytes_at, chunk, pause, &stop](std::size_t offset, httplib::DataSink& sink) {
          // In this form the client is not told the size, so the end has to be marked with done().
          // An empty body gets there on the first call.
          if (offset >= size) {
            sink.done();
            return true;
          }
          const std::size_t n = std::min(chunk, size - offset);
          if (!sink.write(bytes_at(offset, n), n)) return false;
          if (pause.count() > 0 && offset + n < size) return !stop.wait_for(pause);
          return true;
        });
  }
}

void set_paced_body(httplib::Response& response, std::string body, const std::string& type,
                    const Rule& rule, StopSignal& stop) {
  // The body is shared because the provider is copied and outlives this call; the last copy frees
  // it.
  auto shared = std::make_shared<const std::string>(std::move(body));
  // 0 means the whole body in one piece. The minimum of 1 keeps an empty body from giving a chunk
  // size of 0.
  const std::size_t chunk =
      rule.chunk_bytes == 0 ? std::max<std::size_t>(shared->size(), 1) : rule.chunk_bytes;
  set_paced_body(
      response, shared->size(),
      [shared](std::size_t offset, std::size_t) { return shared->data() + offset; }, chunk, type,
      rule, stop);
}

// Zero bytes in pieces of at most the buffer's size, however large the body.
void set_zero_body(httplib::Response& response, std::uint64_t size, const std::string& type,
                   const Rule& rule, StopSignal& stop) {
  // One block serves every offset, which holds only because a piece is never longer than the
  // block. With no chunk size set, 150000 bytes go out as 65536, 65536 and 18928.
  static const std::string zeros(std::size_t{1} << 16, '\0');
  const std::size_t chunk =
      std::min(rule.chunk_bytes == 0 ? zeros.size() : rule.chunk_bytes, zeros.size());
  set_paced_body(
      response, static_cast<std::size_t>(size),
      [](std::size_t, std::size_t) { return zeros.data(); }, chunk, type, rule, stop);
}

void answer_with_rule(const Rule& rule, const httplib::Request& request,
                      httplib::Response& response, StopSignal& stop) {
  if (rule.action == RuleAction::drop) {
    drop_connection(request);
    response.status = 500;  // never reaches the client: the connection is gone
    return;
  }
  if (rule.action == RuleAction::stall) {
    // Holds this worker until the hub stops or the limit has passed; either way the connection is
    // then cut without an answer.
    stop.wait_for(std::chrono::duration_cast<milliseconds>(kLongestStall));
    drop_connection(request);
    response.status = 500;
    return;
  }
  // An explicit status wins. Otherwise a rule with a location becomes a 302 and one without it a
  // 200.
  response.status = rule.status.value_or(rule.location ? 302 : 200);
  for (const auto& [name, value] : rule.headers) response.set_header(name, value);
  if (rule.location) response.set_header("Location", *rule.location);
  std::string type = rule.content_type.value_or("text/plain; charset=utf-8");
  std::optional<std::string> body = rule.body;
  // A file takes the place of a body given in the rule, and zero bytes, checked afterwards, take
  // the place of both. An unreadable file ends in a 500 even then.
  if (rule.body_file) {
    body = read_file(*rule.body_file);
    if (!body) {
      std::cerr << "kelvo-devhub: cannot read " << rule.body_file->string() << '\n';
      response.status = 500;
      response.set_content("body_file not readable", "text/plain");
      return;
    }
    if (!rule.content_type) type = "application/octet-stream";
  }
  if (rule.body_zeros) {
    set_zero_body(response, *rule.body_zeros,
                  rule.content_type.value_or("application/octet-stream"), rule, stop);
    return;
  }
  // A rule may consist of status and headers alone, as a redirect does.
  if (!body) return;
  // Only a body with a known length and no chunk size is handed over whole; chunk_delay_ms has no
  // effect on it. The others go through the paced provider.
  if (rule.content_length && rule.chunk_bytes == 0) {
    response.set_content(*body, type);
  } else {
    set_paced_body(response, std::move(*body), type, rule, stop);
  }
}

// no-store makes a reload ask the hub again, so the request shows up in the log and can meet a
// rule.
void send_page(httplib::Response& response, const std::string& page, const char* type = kHtml) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(page, type);
}

}  // namespace

// True means that the hub is stopping, false that the full time has passed. The predicate also
// covers a trigger() that came before the wait, which then returns at once.
bool StopSignal::wait_for(milliseconds duration) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return stopped_; });
}

// The flag is set under the mutex so that a waiter cannot miss it between its check and its sleep.
// All waiters are woken, since several workers may be held at once.
void StopSignal::trigger() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

// The scenario and the log are held by reference, so the caller has to keep them alive longer than
// this server.
HubServer::HubServer(Options options, ScenarioState& scenario, RequestLog& log)
    : options_(std::move(options)), scenario_(scenario), log_(log) {}

HubServer::~HubServer() {
  stop();
}

// Called once for each server, before it is bound. The lambdas keep `port`, which tells the log
// and the rules where a request came in, and `this`, so the servers must have stopped before this
// object goes away.
void HubServer::install_routes(httplib::Server& server, int port) {
  const SiteAddresses site{options_.port, options_.second_port};

  // The library's default adds SO_REUSEPORT, which would let a second hub share the port and
  // take some of the connections; a second hub must fail instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // Stalled answers hold a worker each; keep enough for the page's other requests.
  server.new_task_queue = [] { return new httplib::ThreadPool(48); };

  // The order matters. Control paths leave first, so a scenario cannot shut the tests out and
  // their requests do not fill the log. The request is logged before its rule applies, so one that
  // gets dropped is recorded too. A rule that only delays falls through to the normal route after
  // its wait.
  server.set_pre_routing_handler(
      [this, port](const httplib::Request& request, httplib::Response& response) {
        if (is_control_path(request.path)) return httplib::Server::HandlerResponse::Unhandled;
        log_.add(request_record(request, port, "request"));
        auto rule = scenario_.take_rule(request.method, request.path, port);
        if (!rule) return httplib::Server::HandlerResponse::Unhandled;
        // wait_for() gives true only on a stop, and then the request is cut off instead of
        // answered.
        if (rule->delay_ms > 0 && stop_signal_.wait_for(milliseconds(rule->delay_ms))) {
          drop_connection(request);
          return httplib::Server::HandlerResponse::Handled;
        }
        if (!rule->replaces_answer()) return httplib::Server::HandlerResponse::Unhandled;
        answer_with_rule(*rule, request, response, stop_signal_);
        return httplib::Server::HandlerResponse::Handled;
      });

  server.set_logger([port](const httplib::Request& request, const httplib::Response& response) {
    std::cerr << "kelvo-devhub " << port << ' ' << request.method << ' ' << request.target << ' '
              << response.status << '\n';
  });

  server.Get("/", [site](const auto&, auto& res) { send_page(res, start_page(site)); });
  server.Get("/seite2", [](const auto&, auto& res) { send_page(res, second_page()); });
  server.Get("/ohne-body", [](const auto&, auto& res) {
    send_page(res, page_without_body(), "application/xhtml+xml; charset=utf-8");
  });
  server.Get("/eigene-leiste",
             [](const auto&, auto& res) { send_page(res, page_with_own_title_bar()); });
  server.Get("/mit-iframe",
             [site](const auto&, auto& res) { send_page(res, page_with_foreign_iframe(site)); });
  server.Get("/rahmen", [](const auto&, auto& res) { send_page(res, framed_page()); });
  server.Get("/ziel", [](const auto&, auto& res) { send_page(res, redirect_target_page()); });
  server.Get("/haengt", [](const auto&, auto& res) { send_page(res, stalled_page()); });
  server.Get("/haengt/bild.png", [this](const httplib::Request& req, httplib::Response& res) {
    Rule stall;
    stall.action = RuleAction::stall;
    answer_with_rule(stall, req, res, stop_signal_);
  });
  // Leads to the other port and so to another origin; /ziel exists there because both ports have
  // the same routes.
  server.Get("/weiterleitung", [site](const auto&, httplib::Response& res) {
    res.set_redirect("https://localhost:" + std::to_string(site.second_port) + "/ziel", 302);
  });
  server.Get("/hub.css", [](const auto&, auto& res) { send_page(res, style_sheet(), "text/css"); });
  server.Get("/bericht.js", [](const auto&, auto& res) {
    send_page(res, report_script(), "text/javascript; charset=utf-8");
  });
  server.Get("/messung/start",
             [site](const auto&, auto& res) { send_page(res, startup_bench_page(site)); });
  server.Get("/messung/bruecke",
             [](const auto&, auto& res) { send_page(res, bridge_bench_page()); });
  server.Get("/messung/bruecke-nativ", [](const auto&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", bridge_native_bench_policy());
    send_page(res, bridge_native_bench_page());
  });
  server.Get("/api/version", [this](const auto&, httplib::Response& res) {
    res.set_content(json{{"version", scenario_.hub_version()}}.dump(), "application/json");
  });
  server.Get("/programm/latest.json",
             [](const auto&, httplib::Response& res) { res.status = 204; });

  server.Post("/__devhub/report",
              [this, port](const httplib::Request& req, httplib::Response& res) {
                json record = request_record(req, port, "report");
                // Parsing without exceptions: a body that is not JSON is kept as a plain string,
                // so the report is not lost.
                json report = json::parse(req.body, nullptr, false);
                record["report"] = report.is_discarded() ? json(req.body) : report;
                log_.add(std::move(record));
                res.status = 204;
              });
  server.Get("/__devhub/requests", [this](const auto&, httplib::Response& res) {
    // Logged headers and bodies may hold bytes that are not valid UTF-8. The strict default would
    // throw on them; here they are replaced.
    res.set_content(log_.all().dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json");
  });
  server.Post("/__devhub/scenario", [this](const httplib::Request& req, httplib::Response& res) {
    json document = json::parse(req.body, nullptr, false);
    // A document that cannot be used is answered with 400 and the reason, and the current scenario
    // stays in force.
    auto scenario = document.is_discarded() ? Result<Scenario>(Error("the scenario is not JSON"))
                                            : parse_scenario(document);
    if (!scenario) {
      res.status = 400;
      res.set_content(scenario.error().text() + "\n", "text/plain; charset=utf-8");
      return;
    }
    scenario_.replace(std::move(scenario.value()));
    res.status = 204;
  });
  server.set_error_handler([](const auto&, httplib::Response& res) {
    // A 404 that already has a text keeps it, and other error statuses pass unchanged.
    if (res.body.empty() && res.status == 404) {
      res.set_content("Nicht gefunden\n", "text/plain; charset=utf-8");
    }
  });
}

// Binds on the calling thread, so a port in use is reported to the caller before a listener thread
// starts for it. If a later address fails, the earlier servers keep running until stop(), which
// the destructor also calls.
Result<void> HubServer::start() {
  for (const int port : {options_.port, options_.second_port}) {
    // WebKit and curl may try either loopback address for "localhost".
    for (const char* host : {"127.0.0.1", "::1"}) {
      auto server =
          std::make_unique<httplib::SSLServer>(options_.cert.c_str(), options_.key.c_str());
      if (!server->is_valid()) {
        return Error("cannot use the certificate " + options_.cert.string() + " and key " +
                     options_.key.string());
      }
      // As servers in front of real hubs do: without it a response written in two parts waits
      // for the client's delayed acknowledgement (40 ms on Linux) before its second part.
      server->set_tcp_nodelay(true);
      // Has to precede bind_to_port(), which creates the socket and applies the socket options set
      // in there.
      install_routes(*server, port);
      if (!server->bind_to_port(host, port)) {
        if (std::string_view(host) == "::1") continue;  // no IPv6 loopback here
        return Error("cannot listen on " + std::string(host) + ":" + std::to_string(port));
      }
      // The thread uses the plain pointer because ownership moves into servers_. The object itself
      // stays where it is until stop() clears the list, after the join.
      httplib::Server* raw = server.get();
      listeners_.emplace_back([raw] { raw->listen_after_bind(); });
      servers_.push_back(std::move(server));
    }
  }
  return success();
}

// The signal comes first: a worker in a stall or pause would otherwise hold up its server's end,
// and with it the join. The servers are destroyed only after their threads have ended. A second
// call finds both lists empty and does nothing more.
void HubServer::stop() {
  stop_signal_.trigger();
  for (auto& server : servers_) server->stop();
  for (auto& listener : listeners_) {
    if (listener.joinable()) listener.join();
  }
  listeners_.clear();
  servers_.clear();
}

}  // namespace kelvo::devhub
