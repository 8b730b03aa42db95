#pragma once
// The window's own dialog for a page's alert, confirm, prompt or leave question: modeless, so the
// main window under it still takes the pointer (its title bar strip answers there), and owned by
// the main window, so it stays above it and goes with it. Enter gives the default answer, Escape
// and the dialog's close button the refusal.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace kelvo {

struct PageDialogContent {
  std::string title;
  std::string message;
  std::string accept_label;
  std::string reject_label;  // empty: the dialog has only the accepting button (an alert)
  bool text_field = false;   // a prompt's line of text, starting with `default_text`
  std::string default_text;
  bool enter_accepts = true;
};

inline constexpr wchar_t kPageDialogClassName[] = L"KelvoHubPageDialog";

class Win32PageDialog {
 public:
  // Main thread. `answered` is called once, posted through the window's message queue, with
  // whether the user accepted and the text field's text (empty without one). The dialog stays
  // shown until this object goes.
  using Answered = std::function<void(bool accepted, std::string text)>;
  static std::unique_ptr<Win32PageDialog> show(HWND owner, const PageDialogContent& content,
                                               Answered answered);
  ~Win32PageDialog();
  Win32PageDialog(const Win32PageDialog&) = delete;
  Win32PageDialog& operator=(const Win32PageDialog&) = delete;

  HWND handle() const { return dialog_; }

 private:
  explicit Win32PageDialog(Answered answered) : answered_(std::move(answered)) {}
  static LRESULT CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK control_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR, DWORD_PTR self);
  bool build(HWND owner, const PageDialogContent& content);
  void answer(bool accepted);
  void move_focus(bool backwards);

  Answered answered_;
  HWND dialog_ = nullptr;
  HWND text_field_ = nullptr;
  HWND accept_button_ = nullptr;
  HWND reject_button_ = nullptr;
  HFONT font_ = nullptr;
  bool enter_accepts_ = true;
  bool answered_once_ = false;
};

}  // namespace kelvo
