// Which requests the extra certificates decide under Schannel: only those to a host that one of
// them is issued to. Whether Schannel then refuses a server that none of them vouches for is
// Windows' part, and only real Windows shows it (Wine's Schannel accepts every certificate).

#include "net/extra_trust_schannel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

std::string certificate(const std::string& name) {
  std::ifstream file(std::string(KELVO_TRUST_CERTIFICATES) + "/" + name + ".pem", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("-----BEGIN CERTIFICATE-----"), std::string::npos) << name;
  return text.str();
}

struct Case {
  const char* certificate;
  const char* url;
  bool covered;
};

TEST(ExtraTrust, CoversExactlyTheHostsACertificateIsIssuedTo) {
  const Case cases[] = {
      // DNS names compare without case, whatever the port and path.
      {"alternative-names", "https://localhost:47443/programm/latest.json", true},
      {"alternative-names", "https://LocalHost/", true},
      {"alternative-names", "https://hub.kelvo.test/", true},
      {"alternative-names", "https://localhost.kelvo.test/", false},
      {"alternative-names", "https://example.com/", false},
      // Address literals match address entries, byte for byte.
      {"alternative-names", "https://127.0.0.1:8443/", true},
      {"alternative-names", "https://[::1]/", true},
      {"alternative-names", "https://[0:0:0:0:0:0:0:1]:47443/", true},
      {"alternative-names", "https://127.0.0.2/", false},
      {"address-as-dns-name", "https://127.0.0.2/", false},
      // A wildcard stands for one whole leftmost label.
      {"wildcard", "https://a.kelvo.test/", true},
      {"wildcard", "https://kelvo.test/", false},
      {"wildcard", "https://a.b.kelvo.test/", false},
      {"wildcard", "https://akelvo.test/", false},
      // The common name counts only for a certificate without alternative names.
      {"common-name-only", "https://cn.kelvo.test/", true},
      {"common-name-only", "https://other.kelvo.test/", false},
      {"common-name-overridden", "https://cn.kelvo.test/", false},
      {"common-name-overridden", "https://other.kelvo.test/", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extra_certificates_cover(certificate(c.certificate), c.url), c.covered)
        << c.certificate << " for " << c.url;
}

TEST(ExtraTrust, AnyCertificateOfABundleCounts) {
  const std::string bundle = certificate("common-name-only") + certificate("wildcard");
  EXPECT_TRUE(extra_certificates_cover(bundle, "https://cn.kelvo.test/"));
  EXPECT_TRUE(extra_certificates_cover(bundle, "https://a.kelvo.test/"));
  EXPECT_FALSE(extra_certificates_cover(bundle, "https://localhost/"));
}

// Text that is not a certificate covers nothing, so a request to any host keeps the system's
// store; so does an address curl cannot read.
TEST(ExtraTrust, CoversNothingForTextThatIsNoCertificateOrAnUnreadableAddress) {
  const std::string good = certificate("alternative-names");
  const std::string cut = good.substr(0, good.find("-----END CERTIFICATE-----"));
  for (const std::string& pem : {std::string(), std::string("not a certificate"), cut})
    EXPECT_FALSE(extra_certificates_cover(pem, "https://localhost/")) << pem;
  EXPECT_FALSE(extra_certificates_cover(good, "kein Ort"));
  EXPECT_FALSE(extra_certificates_cover(good, ""));
}

// The development hub's own certificate, as the dev build trusts it.
TEST(ExtraTrust, TheDevelopmentCertificateCoversTheDevelopmentHubOnly) {
  std::ifstream file(KELVO_DEV_CERTIFICATE, std::ios::binary);
  std::ostringstream pem;
  pem << file.rdbuf();
  ASSERT_FALSE(pem.str().empty());
  EXPECT_TRUE(extra_certificates_cover(pem.str(), KELVO_HUB_URL));
  EXPECT_FALSE(extra_certificates_cover(pem.str(), "https://hub.example/"));
}

}  // namespace
}  // namespace kelvo
