#pragma once
// A small question over the window, answered with one of two buttons; the event loop goes on
// while it is open, and the answer comes back through a callback (false when the dialog is
// closed without a choice).

#include <gtk/gtk.h>

#include <functional>

#include "platform/web_features.h"

namespace kelvo {

// Main thread. The dialog is modal for `parent` and destroys itself once answered. Destroyed
// unanswered (with its window), it calls nothing.
void ask_question(GtkWindow* parent, const Question& question,
                  std::function<void(bool accepted)> answer);

}  // namespace kelvo
