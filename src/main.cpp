// Kelvo Hub: builds the compiled-in configuration on its own deep-stack thread, then runs.

#include <cstdio>
#include <cstdlib>

#include "base/stack_thread.h"
#include "config/shell_config.h"

namespace {

[[noreturn]] void fail_start(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// The record is large; building it wants more stack than the main thread keeps.
kelvo::ShellConfig build_config_on_context_thread() {
  auto task = kelvo::start_stack_task(kelvo::kContextThreadStackBytes, kelvo::build_shell_config);
  if (!task) fail_start("unable to create thread with 8MiB stack");
  auto config = task->join();
  if (!config) {
    std::fprintf(stderr, "Building the configuration failed: %s\n", config.error().text().c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  return std::move(config).value();
}

}  // namespace

int main() {
  const kelvo::ShellConfig config = build_config_on_context_thread();
  std::printf("%s %s: configuration built (%zu window entry, hub %s)\n",
              config.product_name.c_str(), config.version_text.c_str(), config.windows.size(),
              config.hub_url.c_str());
  return EXIT_SUCCESS;
}
