#include "platform/win32/win32_context_thread.h"

#include <windows.h>

namespace kelvo {
namespace {

DWORD WINAPI run_body(LPVOID raw) {
  (*static_cast<const std::function<void()>*>(raw))();
  return 0;
}

}  // namespace

Result<void> run_on_context_thread(const std::function<void()>& body, std::size_t stack_bytes) {
  // A reservation, not a commit: the pages are only taken as the stack grows.
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, run_body, const_cast<std::function<void()>*>(&body),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return Error("unable to create thread with 8MiB stack");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return success();
}

}  // namespace kelvo
