/*
 * Shows a two-button question and reports the choice through a callback that the dialog itself
 * owns. ask_question() attaches the callback to the dialog and returns without waiting;
 * on_response() later takes it off, destroys the dialog and only then calls it.
 */
#include "platform/gtk/gtk_question_dialog.h"

namespace kelvo {
namespace {

using Answer = std::function<void(bool)>;
constexpr const char* kAnswerKey = "kelvo-answer";

void on_response(GtkDialog* dialog, gint response, gpointer) {
  auto* answer = static_cast<Answer*>(g_object_get_data(G_OBJECT(dialog), kAnswerKey));
  if (!answer) return;
  // Moved out first, because clearing the data deletes the stored function.
  Answer taken = std::move(*answer);
  g_object_set_data(G_OBJECT(dialog), kAnswerKey, nullptr);  // frees it: one answer only
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the dialog by Escape or its title bar gives another response code, which counts as a
  // refusal.
  if (taken) taken(response == GTK_RESPONSE_ACCEPT);
}

}  // namespace

void ask_question(GtkWindow* parent, const Question& question,
                  std::function<void(bool accepted)> answer) {
  // The texts pass through "%s" so that a percent sign in them is not read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.reject.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog), question.enter_accepts ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Held by the dialog, so a dialog destroyed unanswered (with its window) lets it go too.
  g_object_set_data_full(G_OBJECT(dialog), kAnswerKey, new Answer(std::move(answer)),
                         [](gpointer held) { delete static_cast<Answer*>(held); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace kelvo
