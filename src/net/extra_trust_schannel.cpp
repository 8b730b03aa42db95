// With Schannel, certificates given to curl (CURLOPT_CAINFO_BLOB) replace Windows' store for the
// request instead of adding to it. So they are given only for requests to a host that they are
// issued to (their subject alternative names, else their common name): the development hub
// keeps its certificate, and every other host is checked against the system's store as usual.

#include "net/extra_trust_schannel.h"

#include <windows.h>
// after windows.h, which they need
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/win32/wide_text.h"
#include "net/extra_trust.h"

namespace kelvo {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

struct CertificateFree {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
struct LocalMemoryFree {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Every certificate of the PEM text; none when one of its blocks does not decode.
std::vector<Certificate> parse_pem(const std::string& pem) {
  std::vector<Certificate> certificates;
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) return {};
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
      return {};
    Certificate cert(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
    if (!cert) return {};
    certificates.push_back(std::move(cert));
  }
  return certificates;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The request's host as curl reads it: lower case, IPv6 without brackets.
std::string host_of(std::string_view url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return host;
  const std::string text(url);
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return lower_ascii(host);
}

// The address bytes when the host is an IP literal.
std::vector<BYTE> address_bytes(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v4);
    return {bytes, bytes + sizeof v4};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v6);
    return {bytes, bytes + sizeof v6};
  }
  return {};
}

bool dns_name_matches(std::string name, const std::string& host) {
  name = lower_ascii(std::move(name));
  if (name == host) return true;
  // A wildcard stands for exactly the leftmost label.
  if (name.starts_with("*.")) {
    const auto dot = host.find('.');
    return dot != std::string::npos && dot > 0 && host.substr(dot) == name.substr(1);
  }
  return false;
}

bool issued_to(const CERT_CONTEXT* cert, const std::string& host) {
  const std::vector<BYTE> address = address_bytes(host);
  const CERT_INFO* info = cert->pCertInfo;
  if (const CERT_EXTENSION* extension =
          CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size))
      return false;
    std::unique_ptr<void, LocalMemoryFree> owned(names);
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && address.empty() &&
          dns_name_matches(to_utf8(entry.pwszDNSName), host))
        return true;
      if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && !address.empty() &&
          entry.IPAddress.cbData == address.size() &&
          std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0)
        return true;
    }
    return false;
  }
  wchar_t common_name[256];
  const DWORD length = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0,
                                          const_cast<char*>(szOID_COMMON_NAME), common_name, 256);
  return length > 1 && address.empty() && dns_name_matches(to_utf8(common_name), host);
}

}  // namespace

Result<void> check_extra_certificates(const std::string& pem) {
  if (parse_pem(pem).empty())
    return Error("the extra trusted certificate is not a PEM certificate");
  return success();
}

bool extra_certificates_cover(const std::string& pem, std::string_view url) {
  const std::string host = host_of(url);
  if (host.empty()) return false;
  const auto certificates = parse_pem(pem);
  return std::any_of(certificates.begin(), certificates.end(),
                     [&](const Certificate& cert) { return issued_to(cert.get(), host); });
}

// curl asks Windows' store unless it is given certificates.
bool trust_system_certificates(CURL*) {
  return true;
}

bool trust_extra_certificates(CURL* handle, const std::string& pem, std::string_view url) {
  if (!extra_certificates_cover(pem, url)) return true;
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
  // Windows cannot ask the development certificate's issuer (itself) about revocation.
  return curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE)) ==
             CURLE_OK;
}

}  // namespace kelvo
