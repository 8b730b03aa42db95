#pragma once
// The single-instance guard as the application's first service: a later start hands its
// command line to the running instance and ends with status 0 before any window exists.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/service.h"
#include "platform/single_instance.h"

namespace kelvo {

// The program's answer to a later start; main thread.
using SecondStartCallback = std::function<void(
    Application&, const std::vector<std::string>& arguments, const std::string& working_directory)>;

class SingleInstanceGuard final : public Service {
 public:
  // end_process ends a later start; by default at once with status 0.
  SingleInstanceGuard(ClaimInstance claim, SecondStartCallback on_second_start,
                      std::function<void()> end_process = nullptr);

  std::string_view name() const override { return "single instance"; }
  Result<void> initialise(Application& app) override;
  // Lets go of the claim, so a restarted program comes up as the first instance.
  void before_exit(Application&) override;

 private:
  ClaimInstance claim_;
  SecondStartCallback on_second_start_;
  std::function<void()> end_process_;
  std::unique_ptr<InstanceClaim> held_;
};

// The program's callback: window "main" leaves the minimised state and takes the focus; a
// hidden window stays hidden, and the command line is not used.
void bring_main_window_forward(Application& app, const std::vector<std::string>& arguments,
                               const std::string& working_directory);

}  // namespace kelvo
