/*
 * Ties a web view to its page in an external browser through newline-terminated JSON over one TCP
 * socket. Outgoing requests carry an `id`, and the detached reading thread matches each answer to
 * its waiting callback by that number. Other incoming lines are events, which the thread posts to
 * the UI thread, where they are raised to the program; the decision goes back under the event's
 * `seq`. `mutex_` keeps lines from interleaving and guards the waiting callbacks, while the
 * model's state is read and written under the engine's own mutex.
 */
#include "double_page_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <future>
#include <thread>

#include "base/base64.h"
#include "base/win32/wide_text.h"
#include "double_devtools.h"
#include "double_downloads.h"
#include "double_engine.h"
#include "double_events.h"

namespace kelvo::webview2::fake {
namespace {

using nlohmann::json;

// Null stands for "the program set no response", distinct from a response with an empty body. The
// body travels as base64 because JSON strings cannot hold arbitrary bytes.
json response_json(const std::optional<ResponseRecord>& response) {
  if (!response) return nullptr;
  return {{"status", response->status},
          {"reason", response->reason},
          {"headers", response->headers},
          {"body_base64", base64_encode(std::span<const std::uint8_t>(response->body))}};
}

}  // namespace

std::shared_ptr<PageLink> PageLink::connect(const std::string& address,
                                            std::weak_ptr<WebViewModel> model) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  const auto colon = address.rfind(':');
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // An address without a colon gives port 0, as does text that is not a number, and the range
  // check below then leaves the socket invalid. The check is on the int, not on the narrowed
  // value: 70000 would otherwise wrap to port 4464.
  const auto port = colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
  peer.sin_port = htons(static_cast<u_short>(port));
  SOCKET socket = INVALID_SOCKET;
  if (port > 0 && port <= 65535 &&
      inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) == 1)
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET ||
      ::connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
    if (socket != INVALID_SOCKET) closesocket(socket);
    Engine::get().violation("the Chromium adapter " + address + " cannot be reached");
    return nullptr;
  }
  std::shared_ptr<PageLink> link(new PageLink(socket));
  // The thread owns a reference to the link, so the link outlives its reading loop; it holds the
  // model only weakly, so an open connection does not keep a web view alive.
  std::thread([link, model = std::move(model)] { link->read_events(model); }).detach();
  return link;
}

PageLink::~PageLink() {
  // The handle is closed here rather than in close(), because the reading thread may still be
  // inside recv() then, and a freed handle value could be reused by another socket.
  closesocket(socket_);
}

// The caller holds `mutex_`. send() may take only part of the text, hence the loop. dump() escapes
// line breaks inside strings, so the final newline is the only one and marks the end of the
// message.
void PageLink::send_line(const json& message) {
  const std::string text = message.dump() + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const int n = send(socket_, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The callback is stored before the line is sent, under one lock, so even an immediate answer
// finds it. On a closed link the callback runs at once on the calling thread with `mutex_` held,
// so it must not call back into the link.
void PageLink::request(json request, Answered answered) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    if (answered) answered({{"ok", false}, {"error", "the page is closed"}});
    return;
  }
  request["id"] = ++next_id_;
  if (answered) waiting_[next_id_] = std::move(answered);
  send_line(request);
}

// The callback shares ownership of the promise, so an answer arriving after the timeout still has
// a valid place to go and is simply dropped.
json PageLink::request_and_wait(json request, std::chrono::milliseconds timeout) {
  auto answer = std::make_shared<std::promise<json>>();
  auto future = answer->get_future();
  this->request(std::move(request), [answer](const json& got) { answer->set_value(got); });
  if (future.wait_for(timeout) != std::future_status::ready)
    return {{"ok", false}, {"error", "the Chromium adapter did not answer"}};
  return future.get();
}

void PageLink::close() {
  // Only the first call gets past the exchange. Setting the flag before taking the lock means
  // requests that get the lock later are refused, so "close" is the last line sent. The shutdown
  // then wakes the reading thread's recv(), which ends its loop.
  if (closed_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    send_line({{"op", "close"}});
  }
  shutdown(socket_, SD_BOTH);
}

void PageLink::fail_waiting(const std::string& why) {
  std::map<std::int64_t, Answered> waiting;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and called outside it, so a callback may send another request
    // without deadlocking.
    waiting.swap(waiting_);
  }
  for (auto& [id, answered] : waiting) answered({{"ok", false}, {"error", why}});
}

void PageLink::read_events(std::weak_ptr<WebViewModel> weak_model) {
  std::string pending;
  char buffer[65536];
  while (true) {
    const int n = recv(socket_, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // TCP keeps no message boundaries: after receiving `{"id":1}` with its newline and then
    // `{"ev`, the first is handled and `{"ev` stays in `pending` until the rest arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      const json message = json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      if (message.is_discarded()) continue;
      if (message.contains("id")) {
        Answered answered;
        {
          std::lock_guard lock(mutex_);
          if (auto found = waiting_.find(message["id"].get<std::int64_t>());
              found != waiting_.end()) {
            answered = std::move(found->second);
            waiting_.erase(found);
          }
        }
        // Empty when the request was sent without a callback; its answer is then ignored.
        if (answered) answered(message);
        continue;
      }
      if (message.contains("ready")) {
        if (!message["ready"].get<bool>())
          Engine::get().violation("the Chromium adapter has no browser: " +
                                  message.value("error", std::string()));
        continue;
      }
      auto model = weak_model.lock();
      if (!model) continue;
      // Events are raised on the UI thread, from its queue, as the engine raises them.
      Engine::get().post(
          [self = shared_from_this(), model, message] { self->on_event(model, message); });
    }
  }
  fail_waiting("the Chromium adapter's connection ended");
}

void PageLink::on_event(const std::shared_ptr<WebViewModel>& model, const json& event) {
  const auto name = event.value("event", std::string());
  const json seq = event.value("seq", json());
  // Captures by value because it may run long after on_event has returned, when the program
  // completes a deferral.
  auto reply = [self = shared_from_this(), seq](json answer) {
    answer["seq"] = seq;
    std::lock_guard lock(self->mutex_);
    if (!self->closed_) self->send_line(answer);
  };
  bool closed;
  {
    // The flag is copied and the lock released before anything is raised, since the program's
    // handlers run inside those calls.
    std::lock_guard lock(Engine::get().mutex);
    closed = model->closed;
  }
  if (closed) {
    // A closed web view decides nothing: the page's request is refused.
    if (!seq.is_null()) reply(json::object());
    return;
  }
  if (name == "navigation_starting") {
    const auto record = raise_navigation_starting(
        model, event.at("uri").get<std::string>(), event.value("by", "page"),
        event.value("user_initiated", false), event.value("redirect_of", std::uint64_t{0}));
    reply({{"navigation_id", record.id}, {"cancel", record.state == "cancelled"}});
  } else if (name == "navigation_completed") {
    raise_navigation_completed(model, event.at("navigation_id").get<std::uint64_t>(),
                               event.value("success", false), event.value("web_error_status", 0),
                               event.value("http_status_code", 0));
  } else if (name == "source") {
    std::lock_guard lock(Engine::get().mutex);
    model->source = event.at("uri").get<std::string>();
  } else if (name == "resource_requested") {
    ResourceRequestSpec spec;
    spec.uri = event.at("uri").get<std::string>();
    spec.method = event.value("method", "GET");
    spec.headers = event.value("headers", Headers{});
    // A body that does not decode leaves the request's body empty.
    if (auto body = base64_decode(event.value("body_base64", std::string()))) spec.body = *body;
    spec.context = event.value("context", int{COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER});
    const auto navigation = event.value("navigation_id", std::uint64_t{0});
    // Navigation 0 means the request is not tied to a navigation's document. Otherwise the answer
    // is recorded before the reply goes out, so the record is in place once the adapter continues.
    raise_web_resource_requested(model, spec, [model, navigation, reply](const ResourceRecord& r) {
      if (navigation != 0) record_document_response(*model, navigation, r.response);
      reply({{"response", response_json(r.response)}});
    });
  } else if (name == "web_message") {
    // Stays unset for a message not posted as a string, so an empty string remains distinguishable
    // from no string.
    std::optional<std::string> text;
    if (event.contains("string") && event["string"].is_string())
      text = event["string"].get<std::string>();
    raise_web_message(model, event.at("source").get<std::string>(),
                      event.at("json").get<std::string>(), text);
  } else if (name == "new_window") {
    raise_new_window_requested(
        model, event.at("uri").get<std::string>(), event.value("user_initiated", false),
        [reply](const NewWindowRecord& decided) {
          reply({{"handled", decided.handled}, {"new_window_set", decided.new_window_set}});
        });
  } else if (name == "script_dialog") {
    DialogSpec spec{event.value("uri", std::string()), event.value("kind", 0),
                    event.value("message", std::string()),
                    event.value("default_text", std::string())};
    raise_script_dialog(model, std::move(spec), [reply](bool accept, const std::string& text) {
      reply({{"accept", accept}, {"text", text}});
    });
  } else if (name == "download_starting") {
    DownloadSpec spec;
    spec.uri = event.value("uri", std::string());
    spec.suggested_name = event.value("suggested_name", spec.suggested_name);
    spec.mime_type = event.value("mime_type", std::string());
    // The later "download_ended" event names the download by this same guid.
    spec.browser_guid = event.at("guid").get<std::string>();
    raise_download_starting(model, std::move(spec), [reply](const DownloadRecord& decided) {
      reply({{"cancel", decided.cancelled}});
    });
  } else if (name == "download_ended") {
    // The browser's file, on the Linux side: Wine's drive Z: is the root.
    std::wstring file = to_wide(event.value("file", std::string()));
    for (auto& c : file)
      if (c == L'/') c = L'\\';
    // `/tmp/a.bin` becomes `Z:\tmp\a.bin`; an empty name stays empty instead of turning into a
    // bare drive.
    finish_browser_download(event.at("guid").get<std::string>(),
                            event.value("state", std::string()) == "completed",
                            std::filesystem::path(file.empty() ? file : L"Z:" + file),
                            event.value("mime_type", std::string()));
  } else if (name == "devtools_event") {
    raise_devtools_event(model, event.at("name").get<std::string>(),
                         event.value("params", json::object()));
  } else if (name == "process_failed") {
    raise_process_failed(model, event.value("kind", 1), event.value("reason", 3),
                         event.value("exit_code", 1));
  } else if (!seq.is_null()) {
    // An unrecognised event that carries a `seq` still gets an empty answer.
    reply(json::object());
  }
}

}  // namespace kelvo::webview2::fake
