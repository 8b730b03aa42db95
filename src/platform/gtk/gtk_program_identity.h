#pragma once
// The name under which the desktop knows the program's windows.

#include <string>

namespace kelvo {

// Sets the program name and class (X11 WM_CLASS, the Wayland application id) to the
// application id, which names the desktop entry too, so that docks and task bars group the
// window under the entry and its icon. Main thread, after GTK is initialised (which sets a
// class of its own) and before the first window.
void set_gtk_program_identity(const std::string& application_id);

}  // namespace kelvo
