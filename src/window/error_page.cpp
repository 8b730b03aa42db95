/*
 * Builds the error page's address from the platform's local origin and recognises it by a local
 * URL's exact query.
 */
#include "window/error_page.h"

#include "config/platform_table.h"
#include "window/navigation_policy.h"

namespace kelvo {

std::string error_page_url() {
  return std::string(platform_table().local_origin) + "/?" + std::string(kErrorPageQuery);
}

bool is_error_page(const Url& url) {
  return is_local_url(url) && url.query() && *url.query() == kErrorPageQuery;
}

}  // namespace kelvo
