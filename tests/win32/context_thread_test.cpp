#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform/win32/win32_context_thread.h"

namespace kelvo {
namespace {

std::uintptr_t reserved_stack_bytes() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return high - low;
}

// Uses about `depth` KiB of stack; the volatile buffer keeps the frames from being folded away.
std::uint32_t use_stack(int depth) {
  volatile std::uint8_t frame[1024];
  frame[0] = static_cast<std::uint8_t>(depth);
  frame[sizeof(frame) - 1] = 1;
  if (depth == 0) return frame[0] + frame[sizeof(frame) - 1];
  return use_stack(depth - 1) + frame[0];
}

TEST(ContextThread, RunsTheBodyOnAnEightMebibyteStackAndWaitsForIt) {
  std::uintptr_t reserved = 0;
  std::uint32_t sum = 0;
  DWORD body_thread = 0;
  auto ran = run_on_context_thread([&] {
    reserved = reserved_stack_bytes();
    body_thread = GetCurrentThreadId();
    sum = use_stack(6 * 1024);  // 6 MiB: more than the main thread's whole stack
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(reserved, 8u * 1024 * 1024);
  EXPECT_NE(body_thread, GetCurrentThreadId());
  EXPECT_GT(sum, 0u);
  EXPECT_EQ(reserved_stack_bytes(), 1024u * 1024);  // this, the main thread
}

TEST(ContextThread, AThreadThatCannotStartIsTheFatalMessage) {
  bool ran_body = false;
  // More address space than the system gives one thread.
  auto ran = run_on_context_thread([&] { ran_body = true; }, std::size_t{1} << 62);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "unable to create thread with 8MiB stack");
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace kelvo
