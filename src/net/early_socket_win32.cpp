// Windows: no early connection; none is ever opened, every request connects itself.

#include "net/early_socket.h"

namespace kelvo {

struct EarlySocket::State {};

EarlySocket::EarlySocket() : state_(std::make_shared<State>()) {}
EarlySocket::~EarlySocket() = default;

std::shared_ptr<EarlySocket> EarlySocket::open(const std::string&, std::uint16_t) {
  return std::shared_ptr<EarlySocket>(new EarlySocket());
}

std::optional<int> EarlySocket::take(const void*, std::size_t) {
  return std::nullopt;
}

bool EarlySocket::wait_until_settled(std::chrono::milliseconds) {
  return false;
}

}  // namespace kelvo
