#pragma once
// A TCP connection to the hub's host, opened at process start while the window and the web
// engine start, for the first request of the start-up sequence to take over: that request then
// begins with its TLS handshake instead of the TCP handshake, one round trip earlier. Nothing is
// sent on it before the request. A connection nobody took within kEarlySocketLife is closed,
// and one that the server has closed meanwhile is not handed out, so a request that finds none
// simply connects as it always does. POSIX only; elsewhere no connection is opened.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvo {

inline constexpr std::chrono::seconds kEarlySocketLife{4};

class EarlySocket {
 public:
  // Connects on a thread of its own; returns at once. `host` is a name or an address without
  // brackets.
  static std::shared_ptr<EarlySocket> open(const std::string& host, std::uint16_t port);
  ~EarlySocket();
  EarlySocket(const EarlySocket&) = delete;
  EarlySocket& operator=(const EarlySocket&) = delete;

  // The connected socket, once, if it goes to exactly this address and is still open; the
  // caller owns it then.
  std::optional<int> take(const void* address, std::size_t length);

  // Waits until the connection is open or has failed; true when it is open. For tests.
  bool wait_until_settled(std::chrono::milliseconds limit);

 private:
  struct State;
  EarlySocket();
  std::shared_ptr<State> state_;
};

}  // namespace kelvo
