#include "platform/gtk/gtk_desktop.h"

#include <gio/gio.h>

namespace kelvo {

void GtkDesktop::open_uri(const std::string& uri) {
  // The outcome is not wanted: with no handler for the scheme nothing is shown.
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kelvo
