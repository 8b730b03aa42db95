#pragma once
// The setup hook: builds window "main" on the loading page once the event loop is ready.

#include "app/application.h"

namespace kelvo {

Result<void> setup_main_window(Application& app);

}  // namespace kelvo
