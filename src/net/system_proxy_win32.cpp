// Windows' proxy settings for a request: the proxy environment variables first, as curl reads
// them everywhere; without them the user's Internet settings, where a configuration script or
// automatic detection is asked through WinHTTP.

#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/win32/wide_text.h"
#include "net/proxy_list.h"
#include "net/system_proxy.h"

namespace kelvo {
namespace {

struct GlobalText {
  LPWSTR text = nullptr;
  GlobalText() = default;
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text != nullptr) GlobalFree(text);
  }
  std::string utf8() const { return text ? to_utf8(text) : std::string(); }
};

struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

bool environment_names_a_proxy() {
  for (const wchar_t* name :
       {L"https_proxy", L"HTTPS_PROXY", L"http_proxy", L"all_proxy", L"ALL_PROXY"}) {
    if (GetEnvironmentVariableW(name, nullptr, 0) > 0) return true;
  }
  return false;
}

struct ProxyLists {
  std::string proxies;
  std::string bypass;
};

// What a configuration script or automatic detection says for this address.
std::optional<ProxyLists> ask_winhttp(const std::wstring& url, bool auto_detect,
                                      const GlobalText& script) {
  InternetHandle session{WinHttpOpen(L"Kelvo Hub", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.handle == nullptr) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.fAutoLogonIfChallenged = TRUE;
  if (script.text != nullptr) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.text;
  } else if (auto_detect) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  } else {
    return std::nullopt;
  }
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info)) return std::nullopt;
  GlobalText proxy, bypass;
  proxy.text = info.lpszProxy;
  bypass.text = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyLists{};
  return ProxyLists{proxy.utf8(), bypass.utf8()};
}

std::optional<std::string> system_proxy_for(std::string_view url, std::string_view scheme,
                                            std::string_view host) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return std::nullopt;
  GlobalText script, proxies, bypass;
  script.text = settings.lpszAutoConfigUrl;
  proxies.text = settings.lpszProxy;
  bypass.text = settings.lpszProxyBypass;

  if (settings.fAutoDetect || script.text != nullptr) {
    if (auto answer = ask_winhttp(to_wide(url), settings.fAutoDetect, script))
      return proxy_from_lists(answer->proxies, answer->bypass, scheme, host);
    // No script answered: the manual settings, if any, as Windows' own programs fall back.
  }
  return proxy_from_lists(proxies.utf8(), bypass.utf8(), scheme, host);
}

std::optional<std::pair<std::string, std::string>> scheme_and_host(std::string_view url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> parts;
  const std::string text(url);
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    parts.emplace(scheme, host);
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return parts;
}

}  // namespace

bool use_system_proxy(CURL* handle, std::string_view url) {
  if (environment_names_a_proxy()) return true;
  const auto parts = scheme_and_host(url);
  if (!parts) return true;
  const auto proxy = system_proxy_for(url, parts->first, parts->second);
  // An empty proxy makes curl connect directly, whatever else it would have read.
  return curl_easy_setopt(handle, CURLOPT_PROXY, proxy ? proxy->c_str() : "") == CURLE_OK;
}

}  // namespace kelvo
