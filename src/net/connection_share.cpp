#include "net/connection_share.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "net/curl_global.h"
#include "net/early_socket.h"

namespace kelvo {
namespace {

struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

}  // namespace

struct ConnectionShare::Impl {
  // One lock for each kind of data libcurl shares; the share's own lock among them.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::unique_ptr<CURLSH, CurlShareDeleter> share;
  std::shared_ptr<EarlySocket> early;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
  }
};

ConnectionShare::ConnectionShare(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The share outlives every client that uses it (each holds it), so nothing is in use here.
ConnectionShare::~ConnectionShare() = default;

Result<std::shared_ptr<ConnectionShare>> ConnectionShare::create(
    std::shared_ptr<EarlySocket> early) {
  if (!ensure_curl_initialized()) return Error("the HTTP library could not be initialized");
  auto impl = std::make_unique<Impl>();
  impl->early = std::move(early);
  impl->share.reset(curl_share_init());
  if (!impl->share) return Error("no HTTP connection cache available");
  CURLSH* share = impl->share.get();
  const bool configured =
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!configured) return Error("the HTTP library rejected the connection cache's options");
  return std::shared_ptr<ConnectionShare>(new ConnectionShare(std::move(impl)));
}

void* ConnectionShare::handle() const {
  return impl_->share.get();
}

EarlySocket* ConnectionShare::early_socket() const {
  return impl_->early.get();
}

}  // namespace kelvo
