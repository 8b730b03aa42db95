#include <openssl/ssl.h>

#include <mutex>

#include "net/curl_global.h"
#include "net/tls_warm_up.h"

namespace kelvo {

void warm_up_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // curl's own initialisation loads the TLS library's configuration.
    if (!ensure_curl_initialized()) return;
    // A client context fetches the ciphers and digests every later one takes from the cache.
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
  });
}

}  // namespace kelvo
