#pragma once
// Closing the window asks the page first, so that a beforeunload guard can keep unsaved changes;
// the guard's question is the program's. A page that neither agrees nor asks within the answer
// time does not keep the window open, and a second close while it has not answered (and asks
// nothing) closes at once. While the user reads the page's question, the page has answered.

#include <chrono>

#include "platform/web_features.h"

namespace kelvo {

inline constexpr std::chrono::milliseconds kCloseAnswerTime{5000};

// The question a page's beforeunload guard asks.
Question leave_question();

class ShellCloseGuard final : public CloseGuard {
 public:
  std::chrono::milliseconds answer_time() const override { return kCloseAnswerTime; }
  Request close_requested() override;
  Then page_agreed() override;
  Then answer_time_over() override;
  Question question_shown() override;
  Then question_answered(bool leave) override;

 private:
  bool agreed_ = false;
  bool asking_ = false;
  bool question_open_ = false;
};

}  // namespace kelvo
