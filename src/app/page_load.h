#pragma once
// The application-wide page-load handler, bound to the application's windows and start-up
// sequence.

#include "app/application.h"

namespace kelvo {

void handle_application_page_load(Application& app, const PageLoad& load);

}  // namespace kelvo
