#pragma once
// The keys the engine raises AcceleratorKeyPressed for, and the history its back and forward
// move through: in the recording mode each navigation that succeeds is an entry.

#include <memory>
#include <string>
#include <vector>

#include "double_engine.h"

namespace kelvo::webview2::fake {

struct KeyPress {
  UINT virtual_key = 0;
  int kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;  // COREWEBVIEW2_KEY_EVENT_KIND
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
};

struct KeyOutcome {
  std::size_t handlers = 0;
  bool handled = false;
};

// AcceleratorKeyPressed while the thread's keyboard state holds the press's modifiers, as it
// does while the engine handles the key's message; the state is put back afterwards.
KeyOutcome raise_accelerator_key(const std::shared_ptr<WebViewModel>& model, const KeyPress& key);

// A navigation of the recording mode succeeded: it becomes the newest entry (under
// Engine::mutex).
void enter_in_history(WebViewModel& model, const std::string& uri);
// Whether the history has an entry `step` (-1 or 1) away (under Engine::mutex).
bool can_go(const WebViewModel& model, int step);
// Moves through the history and shows that entry (under Engine::mutex); false when there is
// none.
bool go(WebViewModel& model, int step);

}  // namespace kelvo::webview2::fake
