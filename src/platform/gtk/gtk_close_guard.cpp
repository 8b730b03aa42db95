#include "platform/gtk/gtk_close_guard.h"

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_question_dialog.h"

namespace kelvo {

template <>
struct GFree<WebKitScriptDialog> {
  void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};

GtkCloseGuard::GtkCloseGuard(WebKitWebView* view, GtkWindow* window, WebFeatures& features)
    : view_(view), window_(window), features_(features) {
  g_signal_connect(view_, "close", G_CALLBACK(on_page_agrees), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

GtkCloseGuard::~GtkCloseGuard() {
  stop_timer();
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool GtkCloseGuard::may_close() {
  if (agreed_) return true;
  // Asked again while the page has not answered and shows no question: the user means it.
  if (asking_) return !question_open_;
  asking_ = true;
  timer_ = g_timeout_add(static_cast<guint>(features_.close_answer_time().count()),
                         on_answer_time_over, this);
  webkit_web_view_try_close(view_);
  return false;
}

void GtkCloseGuard::close_now() {
  stop_timer();
  agreed_ = true;
  gtk_window_close(window_);
}

void GtkCloseGuard::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

void GtkCloseGuard::on_page_agrees(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkCloseGuard*>(data);
  self->close_now();
}

gboolean GtkCloseGuard::on_answer_time_over(gpointer data) {
  auto* self = static_cast<GtkCloseGuard*>(data);
  self->timer_ = 0;
  // While the user reads the page's question, the page has answered: it asks.
  if (!self->question_open_) self->close_now();
  return G_SOURCE_REMOVE;
}

// The guard's question in the program's words. Other dialogs (alert, confirm, prompt) stay the
// engine's.
gboolean GtkCloseGuard::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;
  auto* self = static_cast<GtkCloseGuard*>(data);
  self->question_open_ = true;
  webkit_script_dialog_ref(dialog);
  std::shared_ptr<WebKitScriptDialog> held(dialog, GFree<WebKitScriptDialog>());
  std::weak_ptr<bool> alive = self->alive_;
  ask_question(self->window_, self->features_.leave_question(), [self, held, alive](bool leave) {
    webkit_script_dialog_confirm_set_confirmed(held.get(), leave);
    webkit_script_dialog_close(held.get());
    if (alive.expired()) return;
    self->question_open_ = false;
    // Staying ends this close; leaving lets the engine report the page's agreement.
    if (!leave) {
      self->asking_ = false;
      self->stop_timer();
    }
  });
  return TRUE;
}

}  // namespace kelvo
