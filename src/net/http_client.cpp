/*
 * Runs HTTP GET requests through libcurl, with a fresh curl handle for each call. The streaming
 * get sets the options, then blocks in curl_easy_perform while curl calls back with header lines
 * and body pieces; a Transfer on its stack carries the state between those callbacks and the code
 * after the transfer. Header lines build up a head, which is passed to the caller's reader before
 * the first body piece. A callback can only tell curl to abort, so it records the reason in the
 * Transfer, and get turns that record into a head or an Error. The second get collects the pieces
 * into a string.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "base/status_reason.h"
#include "net/connection_share.h"
#include "net/curl_global.h"
#include "net/early_socket.h"
#include "net/extra_trust.h"
#include "net/system_proxy.h"

namespace kelvo {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Line ends are stripped only at the back, blanks and tabs at both ends; a text of nothing but
// whitespace comes back empty.
std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// State of one get call, reached by the callbacks through curl's user pointer. It only points to
// the caller's readers, so those must live until the transfer ends; either of them may be an empty
// function, which is then skipped.
struct Transfer {
  const std::function<bool(const HttpResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::span<const std::uint8_t>)>* on_chunk = nullptr;
  std::optional<std::uint64_t> body_limit;
  HttpResponseHead head;
  bool head_complete = false;   // the blank line after the current response's headers was seen
  bool head_delivered = false;  // on_head has run
  bool stopped_after_head = false;
  bool stopped_by_reader = false;
  std::uint64_t body_received = 0;
  bool announced_too_long = false;
  bool body_too_long = false;
  std::optional<std::string> failure;  // what was thrown inside a callback

  // Runs for each status line, so an interim response or a followed redirect leaves no headers
  // behind in the head that is finally reported.
  void start_response(std::string_view status_line) {
    head = HttpResponseHead{};
    head_complete = false;
    // "HTTP/1.1 404 Not Found" or "HTTP/2 404"
    const auto first_space = status_line.find(' ');
    // For "HTTP/2 404" the first space is at 6 and there is no second one, so the code is the
    // whole rest, "404", and the reason comes from status_reason. A line with no space leaves the
    // status at 0.
    if (first_space == std::string_view::npos) return;
    std::string_view rest = status_line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    const std::string_view code = rest.substr(0, second_space);
    int status = 0;
    for (char c : code) {
      // Testing the size before each further digit keeps the number far below int overflow: in
      // "12345" the value is 1234 when '5' is reached, so the status becomes 0.
      if (c < '0' || c > '9' || status > 999) {
        status = 0;
        break;
      }
      status = status * 10 + (c - '0');
    }
    head.status = status;
    if (second_space != std::string_view::npos)
      head.reason = std::string(trim_whitespace(rest.substr(second_space + 1)));
    if (head.reason.empty()) head.reason = std::string(status_reason(status));
  }

  // A redirect that curl is about to follow: its headers and body are not ours to report.
  bool is_followed_redirect() const {
    // 304 is left out because it is a final answer to the request, even if it carries a Location.
    return head.status >= 300 && head.status < 400 && head.status != 304 &&
           find_header(head.headers, "location") != nullptr;
  }

  // Needs content_length already parsed by deliver_head; an absent length is not equal to 0, so it
  // counts as a possible body.
  bool has_no_body() const {
    return head.status == 204 || head.status == 304 || head.content_length == 0;
  }

  // Completes the head and shows it to the reader; false means the transfer should not go on. The
  // cause is then in failure, stopped_after_head or announced_too_long.
  bool deliver_head() {
    // Set before the reader runs, so a reader that refuses or throws is not called a second time,
    // and later header lines are ignored.
    head_delivered = true;
    if (const std::string* length = find_header(head.headers, "content-length"))
      head.content_length = parse_content_length(*length);
    // Judged before the reader hears of the head, which then comes without that length, so
    // nothing is sized by it; the body is refused before a byte of it is read. The reader still
    // learns the status, and may stop at the head as with any other.
    announced_too_long = body_limit && head.content_length && *head.content_length > *body_limit;
    if (*on_head) {
      HttpResponseHead told = head;
      if (announced_too_long) told.content_length.reset();
      if (!reader_agrees([&] { return (*on_head)(told); })) {
        // A reader that wanted only the head gets it as a success, even when the body would have
        // been over the limit. After an exception stopped_after_head stays false, so get reports
        // the failure instead.
        announced_too_long = false;
        stopped_after_head = !failure;
        return false;
      }
    }
    return !announced_too_long;
  }

  // The readers run inside libcurl's C callbacks, which an exception must never unwind; what
  // one throws ends the transfer and is reported instead.
  template <typename Call>
  bool reader_agrees(Call call) noexcept {
    try {
      return call();
    } catch (const std::exception& error) {
      failure = std::string("its reader failed: ") + error.what();
    } catch (...) {
      failure = "its reader failed";
    }
    // Refusing and throwing both end up as false; callers tell them apart by whether failure is
    // set.
    return false;
  }

  // False when the piece would take the body past its limit.
  bool count_body(std::size_t length) {
    // The piece is counted before the reader sees it, and one that crosses the limit is refused
    // whole. With a limit of 10, pieces of 6 and 4 bytes pass, while 6 and then 5 make 11 and the
    // second is not handed on.
    body_received += length;
    body_too_long = body_limit && body_received > *body_limit;
    return !body_too_long;
  }
};

// curl calls this once per header line, line end included. Returning the length accepts the line;
// any other value aborts the transfer.
std::size_t read_header_line(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.head_delivered) return length;  // trailers
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    transfer.start_response(line);
    return length;
  }
  // Must come before the folding test below, which reads line.front() and so needs a line that is
  // not empty.
  if (line.empty()) {
    transfer.head_complete = true;
    if (transfer.head.status < 200) return length;  // interim response, the real one follows
    if (transfer.is_followed_redirect()) return length;
    if (transfer.deliver_head()) return length;
    // A head without a body is the whole response: ending it normally keeps its connection.
    return transfer.stopped_after_head && transfer.has_no_body() ? length : 0;
  }
  // A line that starts with a blank continues the previous header's value: "a: b" followed by "
  // c" gives the value "b c".
  if ((line.front() == ' ' || line.front() == '\t') && !transfer.head.headers.empty()) {
    auto& value = transfer.head.headers.back().second;
    value += ' ';
    value += trim_whitespace(line);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  transfer.head.headers.emplace_back(std::string(trim_whitespace(line.substr(0, colon))),
                                     std::string(trim_whitespace(line.substr(colon + 1))));
  return length;
}

// Receives body pieces of any size curl chooses. The head is delivered first if the header
// callback held it back, so the reader never gets body bytes before the head.
std::size_t read_body_data(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A 3xx with Location that curl did not follow still carries the response we report.
  if (!transfer.head_delivered && !transfer.deliver_head()) return CURL_WRITEFUNC_ERROR;
  // Needed because a head that was stopped but has no body is accepted by read_header_line, so the
  // transfer may still be running here.
  if (transfer.stopped_after_head || transfer.announced_too_long) return CURL_WRITEFUNC_ERROR;
  if (length == 0) return 0;
  if (!transfer.count_body(length)) return CURL_WRITEFUNC_ERROR;
  if (*transfer.on_chunk && !transfer.reader_agrees([&] {
        return (*transfer.on_chunk)(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer), length));
      })) {
    // Left false after an exception, so that the thrown message is reported rather than a plain
    // stop.
    transfer.stopped_by_reader = !transfer.failure;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// libcurl's callbacks: nothing thrown while keeping the head (memory running out) leaves them.
template <auto read>
std::size_t guarded(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    return read(buffer, size, count, user);
  } catch (const std::exception& error) {
    transfer.failure = error.what();
  } catch (...) {
    transfer.failure = "an unknown exception";
  }
  // Also works for the header callback, since it differs from the length passed in and so makes
  // curl abort.
  return CURL_WRITEFUNC_ERROR;
}
// curl_easy_setopt takes its value as a variadic argument, so the signature behind these pointers
// has to match curl's callback type exactly.
constexpr auto on_header_line = guarded<read_header_line>;
constexpr auto on_body_data = guarded<read_body_data>;

#ifndef _WIN32
// The request's first connection may be one opened ahead of it (net/early_socket.h).
struct SocketHandOver {
  // Must be set before open_socket is registered, which uses it without a null check.
  EarlySocket* early = nullptr;
  curl_socket_t handed = CURL_SOCKET_BAD;
};

// curl calls this when it needs a new socket. Until one early socket has been handed over, it is
// asked for first; if it yields nothing, an ordinary unconnected socket is made, and a failed
// ::socket gives -1, which curl reads as CURL_SOCKET_BAD.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept {
  auto& over = *static_cast<SocketHandOver*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && over.handed == CURL_SOCKET_BAD) {
    if (auto fd = over.early->take(&address->addr, address->addrlen)) {
      over.handed = *fd;
      return *fd;
    }
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// curl calls this after open_socket, so handed is already filled in. The "already connected"
// answer makes curl skip its own connect for that socket.
int prepare_socket(void* user, curl_socket_t fd, curlsocktype) noexcept {
  const auto& over = *static_cast<const SocketHandOver*>(user);
  return fd == over.handed ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
}
#endif

// curl does not fill the error buffer for every failure, so an empty one falls back to the generic
// text for the code.
std::string describe_failure(CURLcode code, const char* error_buffer) {
  std::string detail = error_buffer;
  if (detail.empty()) detail = curl_easy_strerror(code);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  return detail;
}

}  // namespace

// The options are read by every get, which dereferences impl_ unchecked, so a moved-from client
// must not be used.
struct HttpClient::Impl {
  HttpClientOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
// Defined here, where Impl is a complete type, as deleting it requires.
HttpClient::~HttpClient() = default;

// Bad options are refused here once, so get can rely on a parsed certificate text and a positive
// time limit.
Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!ensure_curl_initialized()) return Error("the HTTP library could not be initialized");
  if (!options.extra_trusted_cert_pem.empty()) {
    auto checked = check_extra_certificates(options.extra_trusted_cert_pem);
    if (!checked.ok()) return checked.error();
  }
  // A zero would otherwise reach CURLOPT_TIMEOUT_MS, where curl takes it as no limit at all.
  if (options.total_timeout && options.total_timeout->count() <= 0)
    return Error("the request time limit must be positive");
  return HttpClient(std::make_unique<Impl>(Impl{std::move(options)}));
}

// Blocks until the response ends, and calls both readers from inside curl_easy_perform. on_head
// returning false ends the request successfully with the head, while on_chunk returning false is
// an Error. A status such as 404 is a normal result, not an Error.
Result<HttpResponseHead> HttpClient::get(
    std::string_view url, const Headers& headers,
    const std::function<bool(const HttpResponseHead&)>& on_head,
    const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) const {
  const HttpClientOptions& options = impl_->options;
  const std::string url_text(url);
  CurlEasy easy(curl_easy_init());
  if (!easy) return Error("request to " + url_text + " failed: no HTTP handle available");

  CurlList header_list;
  for (const auto& [name, value] : headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure curl returns null and leaves the old list intact, still owned by header_list.
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (!extended) return Error("request to " + url_text + " failed: out of memory");
    // Appending to a list that is not empty returns the same first node, so a reset without this
    // release would free the list just extended.
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  transfer.body_limit = options.body_limit;

  CURL* handle = easy.get();
  // The chain ends at the first option curl rejects. CURLOPT_SUPPRESS_CONNECT_HEADERS matters to
  // the parser: without it a proxy's reply to CONNECT would reach read_header_line, and its 200
  // would be delivered as the response's head.
  bool configured =
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer.data()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_URL, url_text.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      // A redirect may never lead away from TLS.
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST,
                       options.accept_invalid_hostnames ? 0L : 2L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_data) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (configured && !options.user_agent.empty())
    configured =
        curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str()) == CURLE_OK;
  if (configured && header_list)
    configured = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK;
  if (configured && options.total_timeout) {
    // long has 32 bits on Windows, so a larger count is capped at 2147483647 ms, about 24 days,
    // instead of wrapping.
    const auto limit = static_cast<long>(
        std::min<std::chrono::milliseconds::rep>(options.total_timeout->count(), LONG_MAX));
    configured = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit) == CURLE_OK;
  }
  if (configured && options.stall_limit) {
    // The lower bound of 1 keeps the check active, since curl treats a time of 0 as switched off.
    const auto seconds = static_cast<long>(
        std::clamp<std::chrono::seconds::rep>(options.stall_limit->count(), 1, LONG_MAX));
    configured = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds) == CURLE_OK;
  }
  if (configured && options.connections)
    configured = curl_easy_setopt(handle, CURLOPT_SHARE, options.connections->handle()) == CURLE_OK;
#ifndef _WIN32
  // curl keeps only a pointer to this, so it has to stay in scope until curl_easy_perform has
  // returned.
  SocketHandOver hand_over;
  if (configured && options.connections && options.connections->early_socket()) {
    hand_over.early = options.connections->early_socket();
    configured = curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_socket) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &hand_over) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, prepare_socket) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &hand_over) == CURLE_OK;
  }
#endif
  if (configured) configured = trust_system_certificates(handle);
  if (configured && !options.extra_trusted_cert_pem.empty())
    configured = trust_extra_certificates(handle, options.extra_trusted_cert_pem, url_text);
  if (configured) configured = use_system_proxy(handle, url_text);
  if (!configured)
    return Error("request to " + url_text + " failed: the HTTP library rejected an option");

  // Taken before curl starts its own timer, so when the total limit expires the time measured here
  // has reached it too. With a total of 60 s and a stall limit of 10 s, a timeout after 25 s is a
  // stall.
  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(handle);
  // The recorded reasons are checked before curl's code, because an abort by a callback shows up
  // there only as a general write error.
  if (transfer.failure)
    return Error("reading the response from " + url_text + " failed: " + *transfer.failure);
  if (transfer.stopped_after_head) return transfer.head;
  if (transfer.stopped_by_reader)
    return Error("reading the response from " + url_text + " was stopped by its reader");
  // This flag is set only when both the length and the limit are present, so both can be
  // dereferenced.
  if (transfer.announced_too_long)
    return Error("the response from " + url_text + " announces " +
                 std::to_string(*transfer.head.content_length) + " bytes, more than the limit of " +
                 std::to_string(*options.body_limit) + " bytes");
  if (transfer.body_too_long)
    return Error("the response from " + url_text + " is longer than the limit of " +
                 std::to_string(*options.body_limit) + " bytes");
  if (code != CURLE_OK) {
    const std::string stage =
        transfer.head_delivered ? "reading the response from " : "request to ";
    // curl reports a stall and the total limit with the same code; only the clock tells them apart.
    const bool stalled = code == CURLE_OPERATION_TIMEDOUT && options.stall_limit &&
                         (!options.total_timeout ||
                          std::chrono::steady_clock::now() - started < *options.total_timeout);
    if (stalled)
      return Error(stage + url_text + " failed: less than one byte a second arrived for " +
                   std::to_string(options.stall_limit->count()) + " s");
    return Error(stage + url_text + " failed: " + describe_failure(code, error_buffer.data()));
  }
  if (transfer.head.status == 0)
    return Error("request to " + url_text + " failed: no HTTP status line received");
  // Reached when a redirect's head was held back but no body piece came to deliver it. This still
  // parses the length and runs on_head; the result no longer matters, as nothing is left to stop.
  if (!transfer.head_delivered) static_cast<void>(transfer.deliver_head());
  return transfer.head;
}

// Holds the whole body in memory, bounded only by body_limit when that is set. If the transfer
// fails, the part already collected is dropped and only the error is returned.
Result<HttpResponse> HttpClient::get(std::string_view url, const Headers& headers) const {
  std::string body;
  auto head = get(url, headers, nullptr, [&body](std::span<const std::uint8_t> chunk) {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  if (!head) return std::move(head).error();
  return HttpResponse{std::move(head).value(), std::move(body)};
}

}  // namespace kelvo
