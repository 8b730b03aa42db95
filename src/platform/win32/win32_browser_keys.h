#pragma once
// The browser keys in this window. The engine acts on its own browser keys (find on the page,
// print, reload, the keyboard's back and forward keys) before the page sees them; those stay
// the engine's. What the core maps that the engine's documentation does not give it (back and
// forward with Alt and the arrow keys) is carried out here, through AcceleratorKeyPressed, which
// comes before the engine acts.

#include <memory>
#include <optional>

#include "platform/web_features.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// The core's chord for a Win32 virtual key; none for a key the core does not name.
std::optional<KeyChord> key_chord_of(UINT virtual_key, KeyModifiers modifiers);

// Whether the engine carries out `action` itself while its browser keys are on (its default).
bool engine_carries_out(BrowserAction action);

// Carries out the core's browser keys on `controller`'s web view where the engine does not
// (main thread). Fails when the controller takes no key handler; the engine's keys then stay.
HRESULT carry_out_browser_keys_of(webview2::ICoreWebView2Controller* controller,
                                  std::shared_ptr<const WebFeatures> features);

}  // namespace kelvo
