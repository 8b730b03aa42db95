/*
 * Plays a page's permission request to the program's handlers and keeps what they decided. A
 * record goes into the model first, then the handlers run in turn on one shared arguments object,
 * and when_answered delivers the result once the request is answered. The arguments and the
 * callback share one DeferralState, which tells whether a deferral was taken and whether it is
 * completed. The record list is touched under Engine::mutex, while the handlers and the caller's
 * callback run outside it.
 */
#include "double_permissions.h"

#include <utility>

#include "double_deferral.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

// One object serves the handlers in turn, so a later handler sees the state and handled flag an
// earlier one left.
class PermissionArgs final : public DoubleObject<Kind::permission_requested_args,
                                                 ICoreWebView2PermissionRequestedEventArgs2,
                                                 ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::string uri, int kind, bool user_initiated,
                 std::shared_ptr<DeferralState> deferral)
      : uri_(std::move(uri)),
        kind_(kind),
        user_initiated_(user_initiated),
        deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    if (auto check = Engine::get().check_ui_thread("put_State"); FAILED(check)) return check;
    // Once the deferral is completed a new decision would come too late for the record, so it is
    // refused and reported, and state_ keeps its value.
    if (deferral_->completed) {
      Engine::get().violation("put_State after the permission request was answered");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // Both ends are accepted: default, allow and deny pass, and a value outside them leaves state_
    // unchanged.
    if (state < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || state > COREWEBVIEW2_PERMISSION_STATE_DENY)
      return E_INVALIDARG;
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return take_deferral(deferral_, deferral);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    // BOOL is an int, so a value such as 2 is reduced to true here.
    handled_ = handled != FALSE;
    return S_OK;
  }

  int state() const { return state_; }
  bool handled() const { return handled_; }

 private:
  std::string uri_;
  int kind_;
  bool user_initiated_;
  std::shared_ptr<DeferralState> deferral_;
  // Stays the default when no handler decides, and the record then reads "default".
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled_ = false;
};

const char* state_name(int state) {
  switch (state) {
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
      return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY:
      return "deny";
    default:
      return "default";
  }
}

}  // namespace

std::uint64_t raise_permission_requested(const std::shared_ptr<WebViewModel>& model,
                                         const std::string& uri, int kind, bool user_initiated,
                                         std::function<void(const PermissionRecord&)> done) {
  std::vector<ComPtr<ICoreWebView2PermissionRequestedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(Engine::get().mutex);
    id = ++model->next_permission;
    PermissionRecord record;
    record.id = id;
    record.uri = uri;
    record.kind = kind;
    record.user_initiated = user_initiated;
    // Stored before the handlers run, so a request that is still waiting for its answer can
    // already be seen.
    model->permissions.push_back(record);
    handlers = model->permission_requested.snapshot();
    sender = sender_of(*model);
  }
  auto deferral = std::make_shared<DeferralState>();
  auto args =
      ComPtr<PermissionArgs>::adopt(new PermissionArgs(uri, kind, user_initiated, deferral));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  {
    std::lock_guard lock(Engine::get().mutex);
    // The record is looked up by id again, because the list may have changed while the handlers
    // ran without the mutex. This has to come before when_answered, whose callback copies the
    // record.
    for (auto& record : model->permissions)
      if (record.id == id) record.deferred = deferral->taken;
  }
  // Holding args keeps the decision readable after this function returns. The state is read when
  // the answer comes, so a put_State made while the deferral is open still counts.
  when_answered(deferral, [model, args, id, done = std::move(done)] {
    PermissionRecord answered;
    {
      std::lock_guard lock(Engine::get().mutex);
      for (auto& record : model->permissions) {
        if (record.id != id) continue;
        record.answered = true;
        record.state = state_name(args->state());
        record.handled = args->handled();
        answered = record;
      }
    }
    // Called with a copy and after the mutex is released, so the callback may use the model
    // itself.
    if (done) done(answered);
  });
  return id;
}

}  // namespace kelvo::webview2::fake
