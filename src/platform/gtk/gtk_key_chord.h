#pragma once
// A GDK key event as the core's KeyChord.

#include <gtk/gtk.h>

#include "platform/web_features.h"

namespace kelvo {

KeyChord key_chord_of(const GdkEventKey& event);

}  // namespace kelvo
