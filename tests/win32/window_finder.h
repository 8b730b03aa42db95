#pragma once
// Test helpers that look at windows the way a user's tools would: found by class and title,
// their controls listed and read, in this process or another.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelvo::test {

// The top-level window of `class_name` (null: any) titled `title`, once it has appeared and shows
// a control with `control_id`; null after `timeout`.
HWND wait_for_window(const wchar_t* class_name, const wchar_t* title, int control_id,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The visible top-level window of `class_name` that belongs to the process; null when there is
// none.
HWND visible_window_of(DWORD process_id, const wchar_t* class_name);

// The top-level window of `class_name` titled `title`, once it is visible and has its controls;
// null after `timeout`.
HWND wait_for_shown_window(const wchar_t* class_name, const wchar_t* title,
                           std::chrono::milliseconds timeout);

std::vector<HWND> children_of(HWND parent);
// The control under `window`, at any depth, showing `text`; null when there is none.
HWND control_with_text(HWND window, const std::wstring& text);
std::wstring class_of(HWND window);
// The window's text, asked for with WM_GETTEXT (which the system carries across processes).
std::wstring text_of(HWND window);

}  // namespace kelvo::test
