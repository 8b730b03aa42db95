#pragma once
// One running instance per user. The first start claims the application identifier and answers
// later starts; a later start hands its command line over and ends, before any window exists.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelvo {

class SingleInstanceGuard {
 public:
  // A later start's command line (program path first) and working directory, as UTF-8 with
  // replacement characters where the system's bytes were not.
  using Answer = std::function<void(const std::vector<std::string>& arguments,
                                    const std::string& working_directory)>;

  // Main thread, before any window exists.
  SingleInstanceGuard(Platform& platform, const std::string& app_id,
                      InstanceClaimMode mode = InstanceClaimMode::FirstOrHandOver);
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Another instance runs and has been offered this start's command line: this start is to end
  // with status 0, which is the caller's step.
  bool is_later_start() const { return later_start_; }

  // Main thread, before the event loop runs: how the first instance answers later starts. They
  // arrive on the main thread, from the event loop.
  void answer_later_starts(Answer answer);

  // Any thread; later calls do nothing. Lets go of the claim, so that a program started anew in
  // this one's place comes up as the first instance.
  void release();

 private:
  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
  std::unique_ptr<InstanceClaim> claim_;
  bool later_start_ = false;
};

}  // namespace kelvo
