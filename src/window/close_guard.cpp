#include "window/close_guard.h"

namespace kelvo {

Question leave_question() {
  return {"Seite verlassen?",
          "Auf dieser Seite gibt es Änderungen, die noch nicht gespeichert sind. Wenn Sie die "
          "Seite verlassen, gehen sie verloren.",
          "Verlassen", "Bleiben", false};  // Enter stays: nothing is lost by a hasty key
}

CloseGuard::Request ShellCloseGuard::close_requested() {
  if (agreed_) return Request::close;
  // Asked again while the page has not answered and shows no question: the user means it.
  if (asking_) return question_open_ ? Request::hold : Request::close;
  asking_ = true;
  return Request::ask_page;
}

CloseGuard::Then ShellCloseGuard::page_agreed() {
  agreed_ = true;
  return Then::close_now;
}

CloseGuard::Then ShellCloseGuard::answer_time_over() {
  if (question_open_) return Then::nothing;
  agreed_ = true;
  return Then::close_now;
}

Question ShellCloseGuard::question_shown() {
  question_open_ = true;
  return leave_question();
}

// Staying ends this close; leaving lets the engine report the page's agreement.
CloseGuard::Then ShellCloseGuard::question_answered(bool leave) {
  question_open_ = false;
  if (leave) return Then::nothing;
  asking_ = false;
  return Then::stop_waiting;
}

}  // namespace kelvo
