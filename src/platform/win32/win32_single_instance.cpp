#include "platform/win32/win32_single_instance.h"

#include <shellapi.h>

#include <memory>
#include <thread>
#include <utility>

#include "base/win32/wide_text.h"

namespace kelvo {
namespace {

// Lives in the hand-over window's user data from WM_NCCREATE to WM_NCDESTROY.
struct HandlerRecord {
  SecondStartReceiver receiver;
};

LRESULT CALLBACK hand_over_window_procedure(HWND window, UINT message, WPARAM w_param,
                                            LPARAM l_param) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l_param);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY: {
      auto* record = reinterpret_cast<HandlerRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete record;
      break;
    }
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
      auto* record = reinterpret_cast<HandlerRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (data == nullptr || record == nullptr) return 1;
      const std::string_view payload(static_cast<const char*>(data->lpData),
                                     data->lpData == nullptr ? 0 : data->cbData);
      if (auto hand_over = decode_hand_over(data->dwData, payload); hand_over && record->receiver)
        record->receiver(
            SecondStart{std::move(hand_over->arguments), std::move(hand_over->working_directory)});
      return 1;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

class Win32InstanceClaim final : public InstanceClaim {
 public:
  Win32InstanceClaim(HANDLE mutex, HWND window, std::wstring window_class)
      : mutex_(mutex),
        window_(window),
        window_class_(std::move(window_class)),
        owner_thread_(GetCurrentThreadId()) {}
  ~Win32InstanceClaim() override { release(); }

  void release() override {
    if (released_) return;
    released_ = true;
    if (mutex_ != nullptr) {
      // Only the owning thread can release it; closing the last handle frees the name anyway.
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
    if (window_ == nullptr) return;
    if (GetCurrentThreadId() == owner_thread_) {
      DestroyWindow(window_);
      UnregisterClassW(window_class_.c_str(), GetModuleHandleW(nullptr));
    } else {
      // A window can be destroyed only by its own thread; the default WM_CLOSE does it there.
      PostMessageW(window_, WM_CLOSE, 0, 0);
    }
  }

 private:
  HANDLE mutex_;
  HWND window_;
  std::wstring window_class_;
  DWORD owner_thread_;
  bool released_ = false;
};

std::string current_directory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring directory(needed, L'\0');
  const DWORD written = GetCurrentDirectoryW(needed, directory.data());
  if (written == 0 || written >= needed) return {};
  directory.resize(written);
  return to_utf8(directory);
}

}  // namespace

HandOver this_process_hand_over() {
  HandOver hand_over;
  hand_over.working_directory = current_directory();
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) hand_over.arguments.push_back(to_utf8(argv[i]));
    LocalFree(argv);
  }
  return hand_over;
}

bool send_hand_over(const SingleInstanceNames& names, const HandOver& hand_over,
                    std::chrono::milliseconds wait) {
  const std::wstring window_class = to_wide(names.window_class);
  const std::wstring window_title = to_wide(names.window_title);
  HWND window = nullptr;
  for (int attempt = 0; attempt < kHandOverSearchAttempts; ++attempt) {
    window = FindWindowW(window_class.c_str(), window_title.c_str());
    if (window != nullptr || attempt + 1 == kHandOverSearchAttempts) break;
    std::this_thread::sleep_for(kHandOverSearchInterval);
  }
  if (window == nullptr) return false;

  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != 0) AllowSetForegroundWindow(owner);

  std::string payload = encode_hand_over(hand_over);
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(kHandOverData);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                      static_cast<UINT>(wait.count()), &ignored);
  return true;
}

InstanceClaimResult claim_instance_win32(const std::string& app_id, const InstanceChannel& channel,
                                         SecondStartReceiver receiver) {
  const SingleInstanceNames names = single_instance_names(app_id);
  const std::wstring lock = to_wide(names.lock);
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, lock.c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (mutex != nullptr) CloseHandle(mutex);
    send_hand_over(names, this_process_hand_over(), channel.hand_over_wait);
    InstanceClaimResult later;
    later.handed_over = true;
    return later;
  }
  // Any other failure of the mutex leaves this start to go on as the first instance.

  HINSTANCE module = GetModuleHandleW(nullptr);
  const std::wstring window_class = to_wide(names.window_class);
  const std::wstring window_title = to_wide(names.window_title);
  WNDCLASSEXW window_class_info{};
  window_class_info.cbSize = sizeof(window_class_info);
  window_class_info.lpfnWndProc = hand_over_window_procedure;
  window_class_info.hInstance = module;
  window_class_info.lpszClassName = window_class.c_str();
  RegisterClassExW(&window_class_info);

  // Created as a popup, so that it keeps its size of 0 x 0 (a captioned window is grown to the
  // smallest size of a title bar).
  // The window owns the record from WM_NCCREATE and frees it on WM_NCDESTROY, also when its
  // creation fails half-way; a creation that fails before WM_NCCREATE leaves a few bytes behind.
  auto* record = new HandlerRecord{std::move(receiver)};
  HWND window = CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, window_class.c_str(),
      window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, record);
  if (window != nullptr)
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));

  InstanceClaimResult first;
  first.claim = std::make_unique<Win32InstanceClaim>(mutex, window, window_class);
  return first;
}

}  // namespace kelvo
