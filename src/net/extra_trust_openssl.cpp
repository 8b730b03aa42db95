// With OpenSSL the extra certificates join the store that curl built from the system's trust, so
// both count, for every host. The system's trust is read from its folder of certificates named by
// their subject's hash, one certificate when a chain needs it, rather than from the bundle file
// that holds the same certificates: OpenSSL takes about 60 ms to read the whole bundle, at every
// new connection, before its handshake begins.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "net/extra_trust.h"

namespace kelvo {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// Calls `use` for every certificate in the PEM text; returns how many there were.
template <typename Use>
int for_each_pem_certificate(const std::string& pem, Use&& use) {
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) return 0;
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return 0;
  int count = 0;
  while (true) {
    std::unique_ptr<X509, X509Deleter> cert(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    use(cert.get());
    ++count;
  }
  // The loop ends on "no start line", which is not a failure worth keeping in the queue.
  ERR_clear_error();
  return count;
}

CURLcode add_extra_trust(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  const int added = for_each_pem_certificate(*pem, [store](X509* cert) {
    X509_STORE_add_cert(store, cert);  // an already present certificate is fine
  });
  ERR_clear_error();
  return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

bool is_folder(const char* path) {
  struct stat info {};
  return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool trust_certificates_in_folder(CURL* handle, const char* folder) {
  return curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CAPATH, folder) == CURLE_OK;
}

bool trust_system_certificates(CURL* handle) {
  // Only where curl knows that folder: else its bundle stays the only source of the trust. The
  // folder is curl's built-in one, the same for every request: looked up once.
  static const std::optional<std::string> system_folder = [handle]() -> std::optional<std::string> {
    const char* folder = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &folder) != CURLE_OK || !is_folder(folder))
      return std::nullopt;
    return std::string(folder);
  }();
  if (!system_folder) return true;
  return trust_certificates_in_folder(handle, system_folder->c_str());
}

Result<void> check_extra_certificates(const std::string& pem) {
  if (for_each_pem_certificate(pem, [](X509*) {}) == 0)
    return Error("the extra trusted certificate is not a PEM certificate");
  return success();
}

bool trust_extra_certificates(CURL* handle, const std::string& pem, std::string_view) {
  return curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_extra_trust) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &pem) == CURLE_OK;
}

}  // namespace kelvo
