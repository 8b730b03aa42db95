#include "platform/win32/win32_event_loop.h"

#include <utility>

namespace kelvo {
namespace {

constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KelvoHubEventLoop";

LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDrainMessage) {
    auto* queue = reinterpret_cast<TaskQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (queue != nullptr) queue->drain();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

ATOM register_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = loop_window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  return atom;
}

}  // namespace

Win32EventLoop::Win32EventLoop()
    : queue_([this] {
        return window_ != nullptr && PostMessageW(window_, kDrainMessage, 0, 0) != FALSE;
      }),
      main_thread_(GetCurrentThreadId()) {
  register_class();
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr)
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&queue_));
}

Win32EventLoop::~Win32EventLoop() {
  // Closed first: no thread wakes the window once it is being destroyed.
  queue_.close();
  if (window_ != nullptr) DestroyWindow(std::exchange(window_, nullptr));
}

void Win32EventLoop::post(std::function<void()> task) {
  queue_.post(std::move(task));
}

bool Win32EventLoop::on_main_thread() const {
  return GetCurrentThreadId() == main_thread_;
}

int Win32EventLoop::run(std::function<void()> on_ready) {
  queue_.post_first(std::move(on_ready));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  queue_.close();
  return exit_status_.load();
}

void Win32EventLoop::quit(int exit_status) {
  exit_status_ = exit_status;
  run_on_main([exit_status] { PostQuitMessage(exit_status); });
}

}  // namespace kelvo
