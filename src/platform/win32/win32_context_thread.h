#pragma once
// The thread that builds the configuration: its own 8 MiB stack, started for this one job and
// joined at once, while the main thread keeps the default stack.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace kelvo {

inline constexpr std::size_t kWin32ContextStackBytes = 8 * 1024 * 1024;

// Runs `body` on a new thread with `stack_bytes` of reserved stack and waits for it. Fails with
// "unable to create thread with 8MiB stack" when the thread cannot be started. `body` must not
// throw.
Result<void> run_on_context_thread(const std::function<void()>& body,
                                   std::size_t stack_bytes = kWin32ContextStackBytes);

}  // namespace kelvo
