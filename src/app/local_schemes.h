#pragma once
// The schemes the web views answer from inside the program: the local pages, and the bridge
// endpoint until the bridge takes it over.

#include <memory>

#include "config/shell_config.h"
#include "pages/serve_page_request.h"
#include "platform/web_view.h"

namespace kelvo {

SchemeRegistration local_page_scheme(std::shared_ptr<const ShellConfig> config);
// Answers every call with 404 "no bridge", so that no page waits for an answer that never comes.
SchemeRegistration unbridged_ipc_scheme();

SchemeResponse to_scheme_response(PageResponse page);

}  // namespace kelvo
