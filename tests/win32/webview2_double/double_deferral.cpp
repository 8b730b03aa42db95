/*
 * Lets an event's outcome wait for the program. The event's arguments and the Deferral share one
 * DeferralState. take_deferral marks it taken during a handler; after the handlers, when_answered
 * either runs the outcome at once or parks it in `then`, where Complete finds it.
 */
#include "double_deferral.h"

#include <utility>

namespace kelvo::webview2::fake {
namespace {

class Deferral final : public DoubleObject<Kind::deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::shared_ptr<DeferralState> state) : state_(std::move(state)) {}
  ~Deferral() override {
    if (state_->completed) return;
    Engine::get().violation("a deferral was released without Complete: the event never ends");
    // The parked outcome may hold the event's arguments, which hold this state; dropping it breaks
    // that cycle.
    state_->then = nullptr;
  }

  HRESULT STDMETHODCALLTYPE Complete() override {
    if (auto check = Engine::get().check_ui_thread("ICoreWebView2Deferral::Complete");
        FAILED(check))
      return check;
    if (state_->completed) {
      Engine::get().violation("ICoreWebView2Deferral::Complete called twice");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    state_->completed = true;
    // Empty when Complete is called inside a handler; when_answered then sees `completed` and runs
    // the outcome itself.
    if (auto then = std::exchange(state_->then, nullptr)) then();
    return S_OK;
  }

 private:
  std::shared_ptr<DeferralState> state_;
};

}  // namespace

void when_answered(const std::shared_ptr<DeferralState>& state, std::function<void()> finish) {
  if (!state->taken || state->completed) {
    // Marked even without a deferral, so a late GetDeferral is refused.
    state->completed = true;
    finish();
  } else {
    state->then = std::move(finish);
  }
}

HRESULT take_deferral(const std::shared_ptr<DeferralState>& state, ICoreWebView2Deferral** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (auto check = Engine::get().check_ui_thread("GetDeferral"); FAILED(check)) return check;
  if (state->taken || state->completed) {
    Engine::get().violation("GetDeferral called twice for one event, or after it ended");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  state->taken = true;
  *out = new Deferral(state);
  return S_OK;
}

}  // namespace kelvo::webview2::fake
