#include "platform/gtk/gtk_close_guard.h"

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_question_dialog.h"

namespace kelvo {

template <>
struct GFree<WebKitScriptDialog> {
  void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};

GtkCloseGuard::GtkCloseGuard(WebKitWebView* view, GtkWindow* window, WebFeatures& features)
    : view_(view), window_(window), guard_(features.close_guard()) {
  g_signal_connect(view_, "close", G_CALLBACK(on_page_agrees), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

GtkCloseGuard::~GtkCloseGuard() {
  stop_timer();
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool GtkCloseGuard::may_close() {
  switch (guard_->close_requested()) {
    case CloseGuard::Request::close:
      return true;
    case CloseGuard::Request::hold:
      return false;
    case CloseGuard::Request::ask_page:
      break;
  }
  timer_ =
      g_timeout_add(static_cast<guint>(guard_->answer_time().count()), on_answer_time_over, this);
  webkit_web_view_try_close(view_);
  return false;
}

void GtkCloseGuard::follow(CloseGuard::Then then) {
  switch (then) {
    case CloseGuard::Then::close_now:
      stop_timer();
      gtk_window_close(window_);
      break;
    case CloseGuard::Then::stop_waiting:
      stop_timer();
      break;
    case CloseGuard::Then::nothing:
      break;
  }
}

void GtkCloseGuard::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

void GtkCloseGuard::on_page_agrees(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkCloseGuard*>(data);
  self->follow(self->guard_->page_agreed());
}

gboolean GtkCloseGuard::on_answer_time_over(gpointer data) {
  auto* self = static_cast<GtkCloseGuard*>(data);
  self->timer_ = 0;
  self->follow(self->guard_->answer_time_over());
  return G_SOURCE_REMOVE;
}

// The guard's question in the core's words. Other dialogs (alert, confirm, prompt) stay the
// engine's.
gboolean GtkCloseGuard::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;
  auto* self = static_cast<GtkCloseGuard*>(data);
  webkit_script_dialog_ref(dialog);
  std::shared_ptr<WebKitScriptDialog> held(dialog, GFree<WebKitScriptDialog>());
  std::weak_ptr<bool> alive = self->alive_;
  ask_question(self->window_, self->guard_->question_shown(), [self, held, alive](bool leave) {
    webkit_script_dialog_confirm_set_confirmed(held.get(), leave);
    webkit_script_dialog_close(held.get());
    if (alive.expired()) return;
    self->follow(self->guard_->question_answered(leave));
  });
  return TRUE;
}

}  // namespace kelvo
