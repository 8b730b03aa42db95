/*
 * Builds two scheme registrations whose handlers respond before they return: one serves a page for
 * the requested URL from the configuration, the other a fixed 404.
 */
#include "app/local_schemes.h"

#include "config/platform_table.h"
#include "pages/serve_page_request.h"

namespace kelvo {

SchemeResponse to_scheme_response(PageResponse page) {
  return {page.status, std::move(page.headers), std::move(page.body)};
}

SchemeRegistration local_page_scheme(std::shared_ptr<const ShellConfig> config) {
  SchemeRegistration registration;
  registration.scheme = std::string(kPlatform.local_scheme);
  // The captured shared pointer keeps the configuration alive for as long as the handler exists.
  registration.handler = [config](const SchemeRequest& request, SchemeResponder respond) {
    respond(to_scheme_response(servePageRequest(*config, request.url)));
  };
  return registration;
}

SchemeRegistration unbridged_ipc_scheme() {
  SchemeRegistration registration;
  registration.scheme = std::string(kPlatform.ipc_scheme);
  registration.handler = [](const SchemeRequest&, SchemeResponder respond) {
    const std::string text = "no bridge";
    // The wildcard origin lets a page of any origin read this answer instead of meeting a CORS
    // error.
    respond({404,
             {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
             {text.begin(), text.end()}});
  };
  return registration;
}

}  // namespace kelvo
