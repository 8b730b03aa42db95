#include "platform/win32/win32_close_guard.h"

#include <utility>

#include "base/win32/wide_text.h"
#include "platform/win32/win32_question_dialog.h"

namespace kelvo {

using namespace webview2;

Win32CloseGuard::Win32CloseGuard(const std::shared_ptr<WebFeatures>& features,
                                 std::shared_ptr<EventLoop> loop, std::string leave_address,
                                 std::function<void()> close_window)
    : guard_(features ? features->close_guard() : nullptr),
      loop_(std::move(loop)),
      leave_address_(std::move(leave_address)),
      close_window_(std::move(close_window)) {}

Win32CloseGuard::~Win32CloseGuard() {
  if (timer_running_) KillTimer(owner_, reinterpret_cast<UINT_PTR>(this));
}

bool Win32CloseGuard::may_close(ICoreWebView2* web_view, HWND owner) {
  if (!guard_ || (web_view == nullptr && !asked_)) return true;
  switch (guard_->close_requested()) {
    case CloseGuard::Request::close:
      stop_asking();
      return true;
    case CloseGuard::Request::hold:
      return false;
    case CloseGuard::Request::ask_page:
      break;
  }
  asked_ = ComPtr(web_view);
  owner_ = owner;
  // A page that cannot be asked cannot object.
  if (FAILED(asked_->Navigate(to_wide(leave_address_).c_str()))) {
    guard_->page_agreed();
    stop_asking();
    return true;
  }
  timer_running_ =
      SetTimer(owner_, reinterpret_cast<UINT_PTR>(this),
               static_cast<UINT>(guard_->answer_time().count()), on_answer_time_over) != 0;
  return false;
}

bool Win32CloseGuard::takes_navigation(const std::string& uri) {
  if (!asked_ || uri != leave_address_) return false;
  // After the engine's event has returned: closing lets go of the engine.
  std::weak_ptr<bool> alive = alive_;
  loop_->post([this, alive] {
    if (!alive.expired()) follow(guard_->page_agreed());
  });
  return true;
}

bool Win32CloseGuard::on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  if (!asked_) return false;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->get_Kind(&kind)) || kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD ||
      FAILED(args->GetDeferral(deferral.put())) || !deferral)
    return true;
  const Question question = guard_->question_shown();
  // The question has a message loop of its own: not inside the engine's handler.
  std::weak_ptr<bool> alive = alive_;
  loop_->post([this, alive, question, args = ComPtr(args), deferral] {
    if (alive.expired()) return;
    const bool leave = ask_question(question, owner_);
    if (leave) args->Accept();
    deferral->Complete();
    if (!alive.expired()) follow(guard_->question_answered(leave));
  });
  return true;
}

void Win32CloseGuard::page_gone() {
  if (asked_) follow(guard_->page_agreed());
}

void CALLBACK Win32CloseGuard::on_answer_time_over(HWND owner, UINT, UINT_PTR timer, DWORD) {
  KillTimer(owner, timer);
  auto* self = reinterpret_cast<Win32CloseGuard*>(timer);
  self->timer_running_ = false;
  self->follow(self->guard_->answer_time_over());
}

void Win32CloseGuard::follow(CloseGuard::Then then) {
  switch (then) {
    case CloseGuard::Then::close_now:
      stop_asking();
      close_window_();
      break;
    case CloseGuard::Then::stop_waiting:
      stop_asking();
      break;
    case CloseGuard::Then::nothing:
      break;
  }
}

void Win32CloseGuard::stop_asking() {
  if (timer_running_) KillTimer(owner_, reinterpret_cast<UINT_PTR>(this));
  timer_running_ = false;
  asked_.reset();
}

}  // namespace kelvo
