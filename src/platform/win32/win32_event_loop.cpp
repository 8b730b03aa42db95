/*
 * Queues tasks under a mutex and runs them on the thread that created the hidden window. A post
 * adds its task and, unless a drain message is already pending, sends one to the window, whose
 * procedure takes the whole queue and runs it. Once the loop has ended or the object is destroyed,
 * the queue is closed and further posts are dropped.
 */
#include "platform/win32/win32_event_loop.h"

#include <utility>

namespace kelvo {
namespace {

constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KelvoHubEventLoop";

void drain(Win32EventLoop::Queue& queue) {
  std::deque<std::function<void()>> batch;
  {
    // The lock covers only the swap: a task may call post, which takes this same non-recursive
    // mutex. The flag is cleared in the same step, so a later post sends a new message.
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.tasks);
    queue.drain_posted = false;
  }
  // Tasks posted while this batch runs wake the window again and run after it.
  for (auto& task : batch) {
    if (task) task();
  }
}

LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDrainMessage) {
    auto* queue =
        reinterpret_cast<Win32EventLoop::Queue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (queue != nullptr) drain(*queue);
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
    : queue_(std::make_shared<Queue>()), main_thread_(GetCurrentThreadId()) {
  register_class();
  queue_->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  if (queue_->window != nullptr)
    SetWindowLongPtrW(queue_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue_.get()));
}

Win32EventLoop::~Win32EventLoop() {
  HWND window;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->tasks.clear();
    window = std::exchange(queue_->window, nullptr);
  }
  if (window != nullptr) DestroyWindow(window);
}

// The caller holds the mutex. If PostMessageW fails, the flag stays false and the next post tries
// again.
void Win32EventLoop::wake_locked() {
  if (queue_->drain_posted || queue_->window == nullptr) return;
  queue_->drain_posted = PostMessageW(queue_->window, kDrainMessage, 0, 0) != FALSE;
}

void Win32EventLoop::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->closed) return;
  queue_->tasks.push_back(std::move(task));
  wake_locked();
}

bool Win32EventLoop::on_main_thread() const {
  return GetCurrentThreadId() == main_thread_;
}

int Win32EventLoop::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(queue_->mutex);
    // At the front, so on_ready comes before tasks that were posted before the run.
    queue_->tasks.push_front(std::move(on_ready));
    wake_locked();
  }
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->tasks.clear();
  }
  return exit_status_.load();
}

void Win32EventLoop::quit(int exit_status) {
  exit_status_ = exit_status;
  if (on_main_thread()) {
    PostQuitMessage(exit_status);
    return;
  }
  // PostQuitMessage acts on the calling thread's own message queue, so another thread has to send
  // it through the task queue, behind the tasks already waiting.
  std::lock_guard lock(queue_->mutex);
  if (queue_->closed) return;
  queue_->tasks.push_back([exit_status] { PostQuitMessage(exit_status); });
  wake_locked();
}

}  // namespace kelvo
