/*
 * Makes HTTPS requests to a local test server to check which certificates a curl handle accepts.
 * Both tests hand fetch_with a callable that sets the trust on a fresh handle, and the CURLcode of
 * the transfer is the verdict: CURLE_OK when the server's certificate is accepted,
 * CURLE_PEER_FAILED_VERIFICATION when it is refused. put_hashed prepares a folder that OpenSSL can
 * search, so it has to run before the fetch that uses the folder.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "https_test_server.h"
#include "net/curl_global.h"
#include "net/extra_trust.h"
#include "scratch_folder.h"

namespace kelvo {
namespace {

using testing::HttpsTestServer;
using testing::ScratchFolder;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// A GET of the test server's root with the trust that `trust` gives the handle.
template <typename Trust>
CURLcode fetch_with(const HttpsTestServer& server, Trust&& trust) {
  EXPECT_TRUE(ensure_curl_initialized());
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  const std::string url = server.url("/");
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // curl_easy_setopt is variadic, so the unary plus must turn the lambda into a plain function
  // pointer. Returning the full byte count discards the body; a smaller count would end the
  // transfer with a write error.
  curl_easy_setopt(
      easy.get(), CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  // Failing here does not stop the helper: the transfer still runs, and its code is compared as
  // well.
  EXPECT_TRUE(trust(easy.get()));
  return curl_easy_perform(easy.get());
}

// Puts the test server's certificate into `folder` under its subject's hash.
void put_hashed(const std::filesystem::path& folder) {
  const std::string& pem = HttpsTestServer::certificate_pem();
  // The BIO reads the PEM text in place without copying it, so the text has to outlive the BIO.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  ASSERT_TRUE(cert);
  char name[16];
  // OpenSSL finds a certificate in a folder by file name: eight hex digits of the subject hash,
  // then a number that starts at 0 for the first certificate with that hash.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
  std::ofstream(folder / name) << pem;
}

TEST(SystemTrust, AFolderOfHashedCertificatesIsTheWholeTrust) {
  HttpsTestServer server;
  server.respond("/", 200, "ok");
  ScratchFolder with_cert;
  put_hashed(with_cert.path());
  ScratchFolder empty;
  const std::string with_cert_path = with_cert.path().string();
  const std::string empty_path = empty.path().string();

  EXPECT_EQ(
      fetch_with(server,
                 [&](CURL* h) { return trust_certificates_in_folder(h, with_cert_path.c_str()); }),
      CURLE_OK);
  EXPECT_EQ(
      fetch_with(server,
                 [&](CURL* h) { return trust_certificates_in_folder(h, empty_path.c_str()); }),
      CURLE_PEER_FAILED_VERIFICATION);
  // A bundle file that the handle had before no longer counts.
  const auto bundle = with_cert.path() / "bundle.pem";
  // The temporary stream closes at the end of this statement, so the bundle is complete on disk
  // before curl opens it.
  std::ofstream(bundle) << HttpsTestServer::certificate_pem();
  const std::string bundle_path = bundle.string();
  EXPECT_EQ(fetch_with(server,
                       [&](CURL* h) {
                         // The bundle alone would let the server pass, so the refusal shows that
                         // the later call for the empty folder displaced it.
                         return curl_easy_setopt(h, CURLOPT_CAINFO, bundle_path.c_str()) ==
                                    CURLE_OK &&
                                trust_certificates_in_folder(h, empty_path.c_str());
                       }),
            CURLE_PEER_FAILED_VERIFICATION);
}

TEST(SystemTrust, TheSystemsTrustStillChecksAndRefusesAnUnknownIssuer) {
  HttpsTestServer server;
  server.respond("/", 200, "ok");
  // The development certificate is in no system store; what fails is its check, not the loading
  // of the trust.
  EXPECT_EQ(fetch_with(server, [](CURL* h) { return trust_system_certificates(h); }),
            CURLE_PEER_FAILED_VERIFICATION);
  // The extra trust joins the system's folder-based trust.
  const std::string& pem = HttpsTestServer::certificate_pem();
  EXPECT_EQ(fetch_with(server,
                       [&](CURL* h) {
                         return trust_system_certificates(h) &&
                                trust_extra_certificates(h, pem, "https://localhost/");
                       }),
            CURLE_OK);
}

}  // namespace
}  // namespace kelvo
