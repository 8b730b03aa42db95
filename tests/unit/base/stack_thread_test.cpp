#include "base/stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvo {
namespace {

// Measures the calling thread, so it has to run inside the task. A failed query yields 0, which no
// lower bound in these tests accepts.
std::size_t own_stack_size() {
#ifdef _WIN32
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  // pthread_getattr_np fills attr with resources of its own, which have to be released here.
  pthread_attr_destroy(&attr);
  return size;
#endif
}

// Uses about `depth` KiB of stack in frames the compiler cannot fold away.
std::uint64_t deep_recursion(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return static_cast<std::uint64_t>(frame[0]);
  // The addition and the volatile read come after the inner call returns, so each frame has to
  // stay alive until then.
  return deep_recursion(depth - 1) + static_cast<std::uint64_t>(frame[0] & 1);
}

TEST(StackThread, RunsWithTheRequestedStackAndHandsBackTheResult) {
  // Sizes on both sides of the platform's default, so a request that is ignored shows. The
  // smallest comes first: glibc may hand a later thread a cached, larger stack.
  bool first = true;
  for (std::size_t requested :
       {std::size_t{3} << 20, kContextThreadStackBytes, std::size_t{16} << 20}) {
    auto task = start_stack_task(requested, [] {
      deep_recursion(2 * 1024);  // 2 MiB of frames
      return own_stack_size();
    });
    ASSERT_TRUE(task.ok()) << task.error().text();
    auto size = task->join();
    ASSERT_TRUE(size.ok());
    EXPECT_GE(*size, requested);
    if (first) {
      EXPECT_LT(*size, requested + (1u << 20));
    }
    first = false;
  }
  EXPECT_EQ(kContextThreadStackBytes, 8388608u);
}

#ifdef _WIN32
// The configuration is built on such a thread because the main thread's stack is too small for
// it: the thread's reservation is the 8 MiB asked for, usable to its depth, beside a main thread
// of the system's 1 MiB.
TEST(StackThread, OnWindowsTheContextThreadHasEightMebibytesBesideTheMainThreadsOne) {
  const DWORD main_thread = GetCurrentThreadId();
  auto task = start_stack_task(kContextThreadStackBytes, [main_thread] {
    EXPECT_NE(GetCurrentThreadId(), main_thread);
    const std::size_t size = own_stack_size();
    deep_recursion(6 * 1024);  // 6 MiB: more than the main thread's whole stack
    return size;
  });
  ASSERT_TRUE(task.ok()) << task.error().text();
  auto size = task->join();
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, kContextThreadStackBytes);
  EXPECT_EQ(own_stack_size(), std::size_t{1} << 20);
}
#endif

TEST(StackThread, ResultOfTheFunctionIsNotWrappedTwice) {
  auto good = start_stack_task(65536, []() -> Result<std::string> { return std::string("gut"); });
  ASSERT_TRUE(good.ok());
  Result<std::string> value = good->join();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "gut");

  auto bad = start_stack_task(65536, []() -> Result<int> { return Error("kaputt"); });
  ASSERT_TRUE(bad.ok());
  Result<int> failed = bad->join();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "kaputt");
}

TEST(StackThread, ExceptionBecomesAnError) {
  auto task = start_stack_task(65536, []() -> int { throw std::runtime_error("zu tief"); });
  ASSERT_TRUE(task.ok());
  auto result = task->join();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text().find("zu tief"), std::string::npos);
}

TEST(StackThread, StackThatCannotBeHadIsAnErrorNotACrash) {
  bool ran = false;
  // Half the address range cannot be reserved, so the failure has to come from the start itself,
  // before the function runs.
  auto task = start_stack_task(SIZE_MAX / 2, [&ran] {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(task.ok());
  EXPECT_FALSE(task.error().text().empty());
  EXPECT_FALSE(ran);
}

TEST(StackThread, TinyRequestIsRaisedToTheMinimum) {
  auto task = start_stack_task(1, [] { return own_stack_size(); });
  ASSERT_TRUE(task.ok()) << task.error().text();
  auto size = task->join();
  ASSERT_TRUE(size.ok());
#ifdef PTHREAD_STACK_MIN
  EXPECT_GE(*size, static_cast<std::size_t>(PTHREAD_STACK_MIN));
#else  // Windows rounds a thread's stack up to its own minimum
  EXPECT_GE(*size, std::size_t{4096});
#endif
}

TEST(StackThread, UnjoinedThreadIsJoinedOnDestruction) {
  std::atomic<bool> finished{false};
  {
    // Leaving the block destroys the thread object, which has to wait for the function; otherwise
    // the check below could read the flag too early.
    auto thread = StackThread::start(65536, [&finished] { finished = true; });
    ASSERT_TRUE(thread.ok());
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kelvo
