/*
 * Claims the application identifier through the platform and passes later starts on to an answer
 * set afterwards. The receiver and the guard share one answer slot, so answer_later_starts also
 * reaches the receiver already handed out.
 */
#include "instance/single_instance_guard.h"

#include "base/utf8.h"

namespace kelvo {

SingleInstanceGuard::SingleInstanceGuard(Platform& platform, const std::string& app_id,
                                         InstanceClaimMode mode) {
  auto receiver = [answer = answer_](SecondStart start) {
    // A start that arrives before an answer is set is dropped.
    if (!*answer) return;
    std::vector<std::string> arguments;
    for (const auto& argument : start.arguments)
      arguments.push_back(utf8_with_replacement(argument));
    (*answer)(arguments, utf8_with_replacement(start.working_directory));
  };
  InstanceClaimResult result = platform.claim_single_instance(app_id, mode, std::move(receiver));
  later_start_ = result.handed_over;
  claim_ = std::move(result.claim);
}

void SingleInstanceGuard::answer_later_starts(Answer answer) {
  *answer_ = std::move(answer);
}

void SingleInstanceGuard::release() {
  if (claim_) claim_->release();
}

}  // namespace kelvo
