#pragma once
// A thread with a stack size of our choosing, for work that needs a deeper stack than the
// platform default. Failure to start is a value; nothing throws out.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace kelvo {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Owns one started thread; joins it on destruction if nobody did.
class StackThread {
 public:
  // `body` must not throw; StackTask below wraps user functions so that it does not.
  static Result<StackThread> start(std::size_t stack_bytes, std::function<void()> body);

  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&& other) noexcept;
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  ~StackThread();

  void join();
  bool joinable() const noexcept { return joinable_; }

 private:
  StackThread() = default;
  pthread_t handle_{};
  bool joinable_ = false;
};

template <typename T>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

// A function run on its own StackThread, whose result the joiner takes. A function that returns
// Result<U> gives Result<U> from join(); any other T gives Result<T>. An exception thrown by the
// function becomes the error.
template <typename T>
class StackTask {
 public:
  using Joined = std::conditional_t<is_result<T>::value, T, Result<T>>;

  static Result<StackTask> start(std::size_t stack_bytes, std::function<T()> fn) {
    auto slot = std::make_shared<Slot>();
    auto thread = StackThread::start(stack_bytes, [slot, fn = std::move(fn)]() noexcept {
      try {
        slot->value.emplace(fn());
      } catch (const std::exception& e) {
        slot->thrown = e.what();
      } catch (...) {
        slot->thrown = "unknown exception";
      }
    });
    if (!thread) return thread.error();
    return StackTask(std::move(thread).value(), std::move(slot));
  }

  // Waits for the function and hands over its result; call once.
  Joined join() {
    thread_.join();
    if (slot_->value) return Joined(std::move(*slot_->value));
    if (slot_->thrown) return Error("thread function failed: " + *slot_->thrown);
    return Error("thread function gave no result");
  }

 private:
  struct Slot {
    std::optional<T> value;
    std::optional<std::string> thrown;
  };
  StackTask(StackThread thread, std::shared_ptr<Slot> slot)
      : thread_(std::move(thread)), slot_(std::move(slot)) {}

  StackThread thread_;
  std::shared_ptr<Slot> slot_;
};

// Runs `fn` on a new thread with `stack_bytes` of stack and returns the started task.
template <typename Fn>
auto start_stack_task(std::size_t stack_bytes, Fn fn)
    -> Result<StackTask<std::invoke_result_t<Fn>>> {
  return StackTask<std::invoke_result_t<Fn>>::start(stack_bytes, std::move(fn));
}

}  // namespace kelvo
