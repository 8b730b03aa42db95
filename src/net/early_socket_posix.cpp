#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/early_socket.h"
#include "net/tls_warm_up.h"

namespace kelvo {
namespace {

constexpr int kConnectLimitMs = 5'000;

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A blocking connect with a time limit: false when it failed or took too long.
bool connect_within(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd watch{fd, POLLOUT, 0};
  if (::poll(&watch, 1, kConnectLimitMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Still connected and nothing arrived: the server sends nothing before the client's first bytes.
bool still_open(int fd) {
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

struct EarlySocket::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool settled = false;  // connected, failed or closed
  bool taken = false;
  bool warming = false;  // the TLS library's set-up runs on the connecting thread
  int fd = -1;
  std::vector<unsigned char> address;  // the peer's address as connect() got it

  void close_locked() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void connect_to(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
      std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
      // In the resolver's order, as libcurl tries them; the first that answers is kept.
      for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        const int candidate =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     entry->ai_protocol);
        if (candidate < 0) continue;
        if (!connect_within(candidate, entry->ai_addr, entry->ai_addrlen)) {
          ::close(candidate);
          continue;
        }
        std::lock_guard lock(mutex);
        fd = candidate;
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        address.assign(bytes, bytes + entry->ai_addrlen);
        break;
      }
    }
    std::unique_lock lock(mutex);
    settled = true;
    changed.notify_all();
    // The first request on the connection begins with a handshake; a connection taken already
    // is in it.
    if (!taken) {
      warming = true;
      lock.unlock();
      warm_up_tls();
      lock.lock();
      warming = false;
      changed.notify_all();
    }
    // Unused, it is closed before a server would give up on it.
    changed.wait_for(lock, kEarlySocketLife, [this] { return taken; });
    close_locked();
  }
};

EarlySocket::EarlySocket() : state_(std::make_shared<State>()) {}

EarlySocket::~EarlySocket() {
  std::unique_lock lock(state_->mutex);
  state_->taken = true;  // nobody will: the connecting thread closes it now
  state_->changed.notify_all();
  // A process that ends after this cleans the TLS library up, which must not meet its set-up.
  state_->changed.wait(lock, [this] { return !state_->warming; });
}

std::shared_ptr<EarlySocket> EarlySocket::open(const std::string& host, std::uint16_t port) {
  std::shared_ptr<EarlySocket> early(new EarlySocket());
  try {
    std::thread([state = early->state_, host, port] { state->connect_to(host, port); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(early->state_->mutex);
    early->state_->settled = true;  // no thread: no early connection, nothing else changes
  }
  return early;
}

std::optional<int> EarlySocket::take(const void* address, std::size_t length) {
  std::lock_guard lock(state_->mutex);
  if (state_->taken || state_->fd < 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(address);
  if (state_->address.size() != length || std::memcmp(state_->address.data(), bytes, length) != 0)
    return std::nullopt;
  state_->taken = true;
  state_->changed.notify_all();
  const int fd = std::exchange(state_->fd, -1);
  if (!still_open(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

bool EarlySocket::wait_until_settled(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, limit, [this] { return state_->settled; });
  return state_->fd >= 0;
}

}  // namespace kelvo
