#pragma once
// The core's two-button questions (leaving a page with unsaved changes, a page's wish for a
// permission) as a task dialog over the window, all in one look.

#include <windows.h>

#include "platform/web_features.h"

namespace kelvo {

// Shows `question` over `owner` and waits for the answer, in a message loop of its own: true
// when the user chose `accept`. Closed without a choice, it is the `reject` answer. Enter presses
// the button the question names.
bool ask_question(const Question& question, HWND owner);

}  // namespace kelvo
