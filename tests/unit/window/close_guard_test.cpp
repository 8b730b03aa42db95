#include "window/close_guard.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Request = CloseGuard::Request;
using Then = CloseGuard::Then;

TEST(CloseGuard, AClosingAsksThePageAndCloseOnceItAgrees) {
  ShellCloseGuard guard;
  EXPECT_EQ(kCloseAnswerTime, guard.answer_time());
  EXPECT_EQ(Request::ask_page, guard.close_requested());
  EXPECT_EQ(Then::close_now, guard.page_agreed());
  // The window's own close that follows goes through.
  EXPECT_EQ(Request::close, guard.close_requested());
}

TEST(CloseGuard, APageThatDoesNotAnswerInTimeDoesNotKeepTheWindow) {
  ShellCloseGuard guard;
  EXPECT_EQ(Request::ask_page, guard.close_requested());
  EXPECT_EQ(Then::close_now, guard.answer_time_over());
  EXPECT_EQ(Request::close, guard.close_requested());
}

TEST(CloseGuard, ASecondCloseWhileThePageHasNotAnsweredClosesAtOnce) {
  ShellCloseGuard guard;
  EXPECT_EQ(Request::ask_page, guard.close_requested());
  EXPECT_EQ(Request::close, guard.close_requested());
}

// While the user reads the page's question, the page has answered: neither the time nor another
// close ends it.
TEST(CloseGuard, TheUsersAnswerToThePagesQuestionDecides) {
  ShellCloseGuard guard;
  EXPECT_EQ(Request::ask_page, guard.close_requested());
  Question question = guard.question_shown();
  EXPECT_EQ("Seite verlassen?", question.title);
  EXPECT_EQ("Verlassen", question.accept);
  EXPECT_EQ("Bleiben", question.reject);
  EXPECT_FALSE(question.enter_accepts);
  EXPECT_EQ(Then::nothing, guard.answer_time_over());
  EXPECT_EQ(Request::hold, guard.close_requested());

  // Staying ends this close; the next one asks the page anew.
  EXPECT_EQ(Then::stop_waiting, guard.question_answered(false));
  EXPECT_EQ(Request::ask_page, guard.close_requested());

  // Leaving waits for the engine to report the page's agreement.
  guard.question_shown();
  EXPECT_EQ(Then::nothing, guard.question_answered(true));
  EXPECT_EQ(Then::close_now, guard.page_agreed());
  EXPECT_EQ(Request::close, guard.close_requested());
}

// A page being left (not closed) asks too; staying then leaves no close pending.
TEST(CloseGuard, AQuestionWithoutAClose) {
  ShellCloseGuard guard;
  guard.question_shown();
  EXPECT_EQ(Then::stop_waiting, guard.question_answered(false));
  EXPECT_EQ(Request::ask_page, guard.close_requested());
}

}  // namespace
}  // namespace kelvo
