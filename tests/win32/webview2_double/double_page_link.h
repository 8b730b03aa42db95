#pragma once
// The Chromium mode's link: one loopback connection per web view to the adapter on the Linux side
// (chromium_adapter.py), which runs a real headless Chromium for the page. The double sends what
// the program asks of the page; the adapter sends the page's events, which the double raises on
// the UI thread and answers. README.md in this folder describes the protocol.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelvo::webview2::fake {

struct WebViewModel;

class PageLink final : public std::enable_shared_from_this<PageLink> {
 public:
  using Answered = std::function<void(const nlohmann::json& answer)>;

  // Connects to the adapter at `address` ("127.0.0.1:port") for the web view of `model`; null
  // (and a violation) when it cannot be reached.
  static std::shared_ptr<PageLink> connect(const std::string& address,
                                           std::weak_ptr<WebViewModel> model);
  ~PageLink();
  PageLink(const PageLink&) = delete;
  PageLink& operator=(const PageLink&) = delete;

  // Sends a request; `answered` runs on the link's reading thread with the adapter's answer
  // ({"ok": false, ...} once the link is gone).
  void request(nlohmann::json request, Answered answered = nullptr);
  // The same, waited for on the calling thread (not the UI thread: the answer may need it).
  nlohmann::json request_and_wait(nlohmann::json request,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Ends the page: the adapter ends its browser.
  void close();

 private:
  explicit PageLink(std::uintptr_t socket) : socket_(socket) {}
  void send_line(const nlohmann::json& message);
  void read_events(std::weak_ptr<WebViewModel> model);
  void on_event(const std::shared_ptr<WebViewModel>& model, const nlohmann::json& event);
  void fail_waiting(const std::string& why);

  std::uintptr_t socket_;  // a SOCKET, kept out of this header with winsock2.h
  std::mutex mutex_;       // the socket's sending side and the waiting answers
  std::int64_t next_id_ = 0;
  std::map<std::int64_t, Answered> waiting_;
  std::atomic<bool> closed_{false};
};

}  // namespace kelvo::webview2::fake
