#include "platform/gtk/gtk_program_identity.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace kelvo {

void set_gtk_program_identity(const std::string& application_id) {
  g_set_prgname(application_id.c_str());
  // Without this GDK capitalises the name's first letter for the class.
  gdk_set_program_class(application_id.c_str());
}

}  // namespace kelvo
