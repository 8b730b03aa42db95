// The development key pair and certificate that the build makes, and what the record takes
// from them.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/base64.h"
#include "config/shell_config.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
const fs::path kDir = DEVKEYS_DIR;

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

ShellConfig built() {
  auto result = build_shell_config();
  EXPECT_TRUE(result.ok());
  return std::move(result).value();
}

TEST(DevKeys, RecordCarriesThePublicKeyFileAndTheCertificate) {
  const ShellConfig config = built();
  // A key given to the build takes the place of the development key, so the file is compared only
  // without one.
  if (!PUBKEY_GIVEN) {
    // The whole file is encoded, its comment line included, not just the key.
    EXPECT_EQ(config.plugins.at("updater").at("pubkey").get<std::string>(),
              base64_encode(read_file(kDir / "kelvo-dev.pub")));
  }
  const std::string pem = read_file(kDir / "localhost.crt");
  // Without this check an unreadable file and an empty record would count as equal.
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----")) << pem.substr(0, 40);
  EXPECT_EQ(config.extra_trusted_cert, pem);
}

TEST(DevKeys, CertificateServesLocalhostForYearsWithItsKey) {
  // The deleters close the files and free the OpenSSL objects even when an ASSERT leaves the test
  // early.
  std::unique_ptr<FILE, int (*)(FILE*)> crt_file(fopen((kDir / "localhost.crt").c_str(), "r"),
                                                 fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> key_file(fopen((kDir / "localhost.key").c_str(), "r"),
                                                 fclose);
  ASSERT_TRUE(crt_file && key_file);
  std::unique_ptr<X509, void (*)(X509*)> cert(
      PEM_read_X509(crt_file.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  ASSERT_TRUE(cert && key);

  // These checks return 1 for a match, while 0 and negative values mean no match or an error, so
  // the result is compared with 1 and not just tested for truth.
  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  // 2 * 365 * 24 * 3600 is 63072000 seconds. X509_cmp_time is positive when the certificate's time
  // is the later one and 0 on an error, so an unreadable date fails too.
  std::time_t in_two_years = std::time(nullptr) + 2L * 365 * 24 * 3600;
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert.get()), &in_two_years), 0);
  EXPECT_EQ(fs::status(kDir / "localhost.key").permissions() & fs::perms::others_read,
            fs::perms::none);
}

// The secret key must be usable without a password: the dev hub and the tests sign with it.
TEST(DevKeys, MinisignSignsWithTheKeyAndVerifiesWithThePublicFile) {
  const std::string minisign = MINISIGN;
  if (minisign.empty()) GTEST_SKIP() << "minisign is not installed";
  // mkdtemp writes the final name into this array, so it cannot be a string literal used through a
  // pointer.
  char pattern[] = "/tmp/kelvo-devkey-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "release.bin") << "Kelvo Hub release";
  // Input comes from /dev/null, so a question for a password meets the end of input and does not
  // hold up the test.
  const std::string sign = minisign + " -S -s " + (kDir / "kelvo-dev.key").string() + " -m " +
                           (dir / "release.bin").string() +
                           " -t version:0.2.12 </dev/null >/dev/null 2>&1";
  const std::string verify = minisign + " -V -p " + (kDir / "kelvo-dev.pub").string() + " -m " +
                             (dir / "release.bin").string() + " >/dev/null 2>&1";
  // Signing must come first: it leaves the signature file beside release.bin, where the
  // verification looks for it.
  EXPECT_EQ(std::system(sign.c_str()), 0);
  EXPECT_EQ(std::system(verify.c_str()), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvo
