#include "instance/single_instance_guard.h"

#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "base/utf8.h"

namespace kelvo {

SingleInstanceGuard::SingleInstanceGuard(ClaimInstance claim, SecondStartCallback on_second_start,
                                         std::function<void()> end_process)
    : claim_(std::move(claim)),
      on_second_start_(std::move(on_second_start)),
      end_process_(std::move(end_process)) {
  if (!end_process_) {
    end_process_ = [] {
      std::fflush(nullptr);
      std::_Exit(EXIT_SUCCESS);
    };
  }
}

Result<void> SingleInstanceGuard::initialise(Application& app) {
  if (!claim_) return success();
  std::weak_ptr<Application> weak = app.weak_from_this();
  auto receiver = [weak, callback = on_second_start_](SecondStart start) {
    auto owner = weak.lock();
    if (!owner || !callback) return;
    std::vector<std::string> arguments;
    for (const auto& argument : start.arguments)
      arguments.push_back(utf8_with_replacement(argument));
    callback(*owner, arguments, utf8_with_replacement(start.working_directory));
  };
  InstanceClaimResult result = claim_(app.config().identifier, std::move(receiver));
  if (result.handed_over) {
    end_process_();
    return success();
  }
  held_ = std::move(result.claim);
  return success();
}

void SingleInstanceGuard::before_exit(Application&) {
  if (held_) held_->release();
}

void bring_main_window_forward(Application& app, const std::vector<std::string>&,
                               const std::string&) {
  auto window = app.window("main");
  if (!window) return;
  window->unminimize();
  window->focus();
}

}  // namespace kelvo
