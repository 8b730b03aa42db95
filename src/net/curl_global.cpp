#include "net/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace kelvo {

bool ensure_curl_initialized() {
  static std::once_flag once;
  static CURLcode init_result = CURLE_OK;
  std::call_once(once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return init_result == CURLE_OK;
}

}  // namespace kelvo
