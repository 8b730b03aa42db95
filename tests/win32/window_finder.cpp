/*
 * Finds windows and controls from outside, through the system's own window functions, so it works
 * on other processes as well. The two waiting functions poll every 10 ms until a steady-clock
 * deadline and accept a window only once it is visible and has controls. children_of() lists the
 * controls; control_with_text() reads each one through text_of(), whose time limit keeps a hung
 * window from blocking the test.
 */
#include "window_finder.h"

namespace kelvo::test {

HWND wait_for_window(const wchar_t* class_name, const wchar_t* title, int control_id,
                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    HWND found = FindWindowW(class_name, title);
    // Found as it is made, a dialog gets its controls a moment later.
    if (found != nullptr && IsWindowVisible(found) && GetDlgItem(found, control_id) != nullptr)
      return found;
    Sleep(10);
  }
  return nullptr;
}

HWND wait_for_shown_window(const wchar_t* class_name, const wchar_t* title,
                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    HWND found = FindWindowW(class_name, title);
    if (found != nullptr && IsWindowVisible(found) && !children_of(found).empty()) return found;
    Sleep(10);
  }
  return nullptr;
}

HWND control_with_text(HWND window, const std::wstring& text) {
  // EnumChildWindows reaches every depth.
  for (HWND child : children_of(window))
    if (text_of(child) == text) return child;
  return nullptr;
}

// Takes the first match in the order EnumWindows delivers, as returning FALSE ends the
// enumeration. The callback cannot capture, so Search travels through the LPARAM. `class_name` is
// compared as a string and must not be null.
HWND visible_window_of(DWORD process_id, const wchar_t* class_name) {
  struct Search {
    DWORD process_id;
    const wchar_t* class_name;
    HWND found = nullptr;
  } search{process_id, class_name};
  EnumWindows(
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process_id && class_of(window) == s->class_name &&
            IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring text_of(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return {};
  // WM_GETTEXTLENGTH leaves out the terminator, while WM_GETTEXT wants a size that includes it:
  // "OK" gives length 2, a buffer of 3 and `copied` 2, to which the string is then cut.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied))
    return {};
  text.resize(copied);
  return text;
}

}  // namespace kelvo::test
