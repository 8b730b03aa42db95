#pragma once
// The deferral an event's arguments hand out: the event's outcome waits for Complete.

#include <functional>
#include <memory>

#include "double_engine.h"

namespace kelvo::webview2::fake {

struct DeferralState {
  bool taken = false;
  bool completed = false;
  std::function<void()> then;  // the outcome, once the handlers have returned
};

// Runs `finish` once the event is answered: at once when no deferral is pending, else when the
// program completes it.
void when_answered(const std::shared_ptr<DeferralState>& state, std::function<void()> finish);

// GetDeferral: one deferral per event.
HRESULT take_deferral(const std::shared_ptr<DeferralState>& state, ICoreWebView2Deferral** out);

}  // namespace kelvo::webview2::fake
