/*
 * Runs a function on a pthread with a chosen stack size. start() prepares the attributes, moves
 * the function to the heap and hands it to run_body(), which destroys it on the new thread. The
 * StackThread returned owns the right to join, kept in joinable_; moving passes it on, and the
 * destructor waits for the thread.
 */
#include "base/stack_thread.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvo {
namespace {

void* run_body(void* raw) {
  // Takes over the pointer that start() releases, so the function and what it captured are
  // destroyed when this returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

// pthread wants at least PTHREAD_STACK_MIN, and some systems a whole number of pages. Windows
// (winpthreads) has neither rule and rounds the reservation itself.
std::size_t usable_stack_size(std::size_t requested) {
#if defined(PTHREAD_STACK_MIN) && defined(_SC_PAGESIZE)
  const auto kMinimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = requested < kMinimum ? kMinimum : requested;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) {
    auto page_bytes = static_cast<std::size_t>(page);
    // Rounds up to a whole page: with 4096-byte pages, 20000 leaves 3616, so 480 is added to make
    // 20480.
    if (size % page_bytes != 0) {
      // Rounding up could overflow here, so the size goes on unrounded and
      // pthread_attr_setstacksize decides about it.
      if (size > SIZE_MAX - page_bytes) return size;
      size += page_bytes - size % page_bytes;
    }
  }
  return size;
#else
  return requested;
#endif
}

Error start_error(const char* what, int code) {
  return Error(std::string(what) + ": " + std::strerror(code));
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~ThreadAttributes() {
    // Only attributes that were initialised may be destroyed.
    if (ok_) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

}  // namespace

Result<StackThread> StackThread::start(std::size_t stack_bytes, std::function<void()> body) {
#ifdef _WIN32
  // winpthreads hands the size on to the system as 32 bits: a larger one would be cut to some
  // other size, not refused.
  if (stack_bytes > UINT_MAX) return start_error("cannot set the thread's stack size", EINVAL);
#endif
  ThreadAttributes attributes;
  if (!attributes.ok()) return Error("cannot prepare thread attributes");
  if (int code = pthread_attr_setstacksize(attributes.get(), usable_stack_size(stack_bytes)))
    return start_error("cannot set the thread's stack size", code);

  // On the heap, since the new thread may use the function after start() has returned.
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  StackThread thread;
  // pthread calls return their error code instead of setting errno. Until this succeeds owned
  // keeps the function, so a failure frees it.
  if (int code = pthread_create(&thread.handle_, attributes.get(), run_body, owned.get()))
    return start_error("cannot start thread", code);
  owned.release();  // the thread owns it now
  // Set only after success: on the failing path the destructor must not join a thread that does
  // not exist.
  thread.joinable_ = true;
  return thread;
}

StackThread::StackThread(StackThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined first, so assignment can block; overwriting its handle
    // would leave it unjoinable.
    join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

StackThread::~StackThread() {
  join();
}

void StackThread::join() {
  // Makes repeated calls harmless, and calls on a moved-from object; a pthread may be joined only
  // once.
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

}  // namespace kelvo
