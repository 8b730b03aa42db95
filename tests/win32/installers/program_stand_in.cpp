// Stands in for kelvo-hub.exe inside the installers under test. Like the program, it holds the
// single-instance lock "<app id>-sim" while it runs and writes into its local data folder. There
// it records, in stand-in-<version>.txt: its version (from its own version resource), its own
// path, whether it got the lock, and its arguments as CommandLineToArgvW reads them, one a line.
// It ends when the event "<app id>-stand-in-quit-<version>" is set, or after two minutes, or, like
// the program, when its main window is asked to close; then it first writes
// stand-in-<version>-closed.txt. Started with --ignore-close, it stays (a page that keeps the
// window open, a program that hangs).

#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "instance/main_window_class.h"

namespace {

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string own_version(const std::wstring& path) {
  DWORD ignored = 0;
  std::vector<char> data(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  if (data.empty() ||
      !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
    return "unknown";
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\040704B0\\ProductVersion",
                      reinterpret_cast<void**>(&text), &length) ||
      length == 0)
    return "unknown";
  return kelvo::to_utf8(std::wstring(text, length - 1));
}

std::vector<std::string> arguments() {
  std::vector<std::string> list;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) list.push_back(kelvo::to_utf8(argv[i]));
    LocalFree(argv);
  }
  return list;
}

bool g_ignore_close = false;
bool g_asked_to_close = false;

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    if (!g_ignore_close) g_asked_to_close = true;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A window of the program's main window class, never shown.
HWND create_main_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = main_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kelvo::kMainWindowClass;
  RegisterClassExW(&window_class);
  return CreateWindowExW(0, kelvo::kMainWindowClass, L"Kelvo Hub", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                         100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Until `quit` is set, the window is asked to close, or `timeout_ms` have passed.
void run_until_quit(HANDLE quit, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!g_asked_to_close) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    const DWORD woke = MsgWaitForMultipleObjects(quit != nullptr ? 1 : 0, &quit, FALSE,
                                                 static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (quit != nullptr && woke == WAIT_OBJECT_0) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string app_id = KELVO_APP_ID;
  HANDLE lock = CreateMutexW(nullptr, TRUE, kelvo::to_wide(app_id + "-sim").c_str());
  const bool claimed = lock != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;

  const std::wstring path = own_path();
  const std::string version = own_version(path);
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE,
                             kelvo::to_wide(app_id + "-stand-in-quit-" + version).c_str());

  const auto folder = kelvo::local_data_dir(app_id);
  if (!folder) return 2;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  std::string lines =
      version + "\n" + kelvo::to_utf8(path) + "\n" + (claimed ? "claimed" : "not claimed") + "\n";
  for (const auto& argument : arguments()) {
    lines += argument + "\n";
    if (argument == "--ignore-close") g_ignore_close = true;
  }
  // Written aside and renamed, so a reader never sees half a record.
  const auto record = *folder / ("stand-in-" + version + ".txt");
  auto partial = record;
  partial += ".partial";
  std::ofstream(partial, std::ios::binary) << lines;
  if (!MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;

  HWND window = create_main_window();
  run_until_quit(quit, 120000);
  if (g_asked_to_close)
    std::ofstream(*folder / ("stand-in-" + version + "-closed.txt"), std::ios::binary)
        << "closed\n";
  if (window != nullptr) DestroyWindow(window);
  if (lock != nullptr) CloseHandle(lock);
  return 0;
}
