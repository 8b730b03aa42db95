#pragma once
// Connections, name look-ups and TLS sessions kept between the requests of several HTTP
// clients: a request to a host that an earlier one reached goes over the same open connection
// (keep-alive) instead of a new handshake. For requests made one after the other; libcurl does
// not share one connection between concurrent threads. A reused connection was checked with the
// trust of the client that opened it, so the clients of one share trust the same certificates.

#include <memory>

#include "base/result.h"

namespace kelvo {

class EarlySocket;

class ConnectionShare {
 public:
  // `early`: a connection opened ahead (net/early_socket.h) that the first request to its
  // address takes over.
  static Result<std::shared_ptr<ConnectionShare>> create(
      std::shared_ptr<EarlySocket> early = nullptr);
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  // The libcurl share handle (CURLSH*), for HttpClient.
  void* handle() const;
  EarlySocket* early_socket() const;

 private:
  struct Impl;
  explicit ConnectionShare(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo
