// On Linux the system's proxy settings are the environment's: curl reads https_proxy,
// http_proxy, all_proxy and no_proxy itself when no proxy is set on the handle.

#include "net/system_proxy.h"

namespace kelvo {

bool use_system_proxy(CURL*, std::string_view) {
  return true;
}

}  // namespace kelvo
