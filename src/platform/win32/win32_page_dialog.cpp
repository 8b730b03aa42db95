/*
 * Builds one owned popup window with a message, an optional edit field and one or two buttons, and
 * turns what the user does with it into a single callback. Building measures the message first,
 * because every position below it depends on that height. Clicks and the close button reach
 * dialog_proc, while keys reach control_proc through a subclass on each control; both end in
 * answer(), which posts kAnswer so that the callback runs from the message queue. The object's
 * address is stored with the window and its controls, so the destructor must cut those ties before
 * it destroys the window.
 */
#include "platform/win32/win32_page_dialog.h"

// after windows.h, which it needs
#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/win32/wide_text.h"
#include "platform/win32/window_owner.h"

namespace kelvo {
namespace {

// Posted by answer() with wparam 1 for accepted and 0 for refused.
constexpr UINT kAnswer = WM_APP + 1;
// A subclass is found by its procedure and this id together, so setting and removing must use the
// same one.
constexpr UINT_PTR kControlSubclass = 1;

// Logical pixels, at 96 dpi.
constexpr int kMargin = 16;
constexpr int kMessageWidth = 380;
constexpr int kGap = 10;
constexpr int kFieldHeight = 24;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;

// Registers the class on the first call only; later calls find the static already set. A failed
// registration shows up in build(), where CreateWindowExW then returns null.
void register_dialog_class(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW dialog_class{};
    dialog_class.cbSize = sizeof(dialog_class);
    dialog_class.lpfnWndProc = procedure;
    dialog_class.hInstance = GetModuleHandleW(nullptr);
    dialog_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    dialog_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    dialog_class.lpszClassName = kPageDialogClassName;
    return RegisterClassExW(&dialog_class) != 0;
  }();
  static_cast<void>(registered);
}

// The system's font for messages, at the owner's DPI.
HFONT message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
    return nullptr;
  // The caller owns the font and must delete it. A null result is allowed for: text_height
  // measures with a stock font and build() leaves the controls their own.
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// How tall `text` is when broken into lines `width` wide in `font`.
int text_height(const std::wstring& text, HFONT font, int width) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ before = SelectObject(screen, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT area{0, 0, width, 0};
  // DT_CALCRECT draws nothing and only grows the rectangle's bottom. Empty text is measured as one
  // space, which gives one line's height. DT_NOPREFIX matches the label's SS_NOPREFIX, so an
  // ampersand takes the same room here as on screen.
  DrawTextW(screen, text.empty() ? L" " : text.c_str(), -1, &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(screen, before);
  ReleaseDC(nullptr, screen);
  return area.bottom - area.top;
}

}  // namespace

std::unique_ptr<Win32PageDialog> Win32PageDialog::show(HWND owner, const PageDialogContent& content,
                                                       Answered answered) {
  std::unique_ptr<Win32PageDialog> dialog(new Win32PageDialog(std::move(answered)));
  // On failure the half-built object is destroyed here, which also frees its font, and the caller
  // gets null.
  if (!dialog->build(owner, content)) return nullptr;
  return dialog;
}

bool Win32PageDialog::build(HWND owner, const PageDialogContent& content) {
  register_dialog_class(dialog_proc);
  enter_accepts_ = content.enter_accepts;
  const UINT dpi = owner != nullptr && GetDpiForWindow(owner) != 0 ? GetDpiForWindow(owner)
                                                                   : USER_DEFAULT_SCREEN_DPI;
  // Logical to physical pixels: at 144 dpi the 380 wide message becomes 570.
  const auto scaled = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi), 96); };
  font_ = message_font(dpi);

  const std::wstring message = to_wide(content.message);
  const int margin = scaled(kMargin);
  const int width = scaled(kMessageWidth);
  const int message_height = std::max(text_height(message, font_, width), scaled(kFieldHeight));
  // The rows are stacked downwards from here. At 96 dpi with a 24 high message and a field: the
  // message ends at 40, the field runs from 50 to 74, the buttons start at 94 and the client area
  // is 138 high. Without the field the buttons start at 60.
  int bottom = margin + message_height;
  const int field_top = bottom + scaled(kGap);
  if (content.text_field) bottom = field_top + scaled(kFieldHeight);
  const int buttons_top = bottom + scaled(kGap) + scaled(kGap);
  const int client_width = 2 * margin + width;
  const int client_height = buttons_top + scaled(kButtonHeight) + margin;

  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, client_width, client_height};
  // Grows the client size to the outer size, caption and border included, which is what
  // CreateWindowExW expects.
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top;
  // Over the middle of the owner, where the page's own dialog would be.
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) GetWindowRect(owner, &over);
  const int x = over.left + (over.right - over.left - frame_width) / 2;
  // A third of the spare height goes above: a 180 high dialog over a 900 high owner starts 240
  // below its top.
  const int y = over.top + (over.bottom - over.top - frame_height) / 3;

  // `this` travels as the creation parameter, so it arrives in dialog_proc through lparam while
  // the window is being created.
  dialog_ =
      CreateWindowExW(kExStyle, kPageDialogClassName, to_wide(content.title).c_str(), kStyle, x, y,
                      frame_width, frame_height, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (dialog_ == nullptr) return false;

  std::vector<HWND> controls;
  const auto add = [&](const wchar_t* window_class, const std::wstring& text, DWORD style,
                       DWORD ex_style, int left, int top, int w, int h, int id) {
    HWND control =
        CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, left,
                        top, w, h, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) return control;
    if (font_ != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    controls.push_back(control);
    return control;
  };
  add(L"STATIC", message, SS_LEFT | SS_NOPREFIX, 0, margin, margin, width, message_height, -1);
  if (content.text_field) {
    text_field_ = add(L"EDIT", to_wide(content.default_text), WS_TABSTOP | ES_AUTOHSCROLL,
                      WS_EX_CLIENTEDGE, margin, field_top, width, scaled(kFieldHeight), -1);
  }
  const int button_width = scaled(kButtonWidth);
  // Buttons are placed from the right edge. At 96 dpi the client area is 412 wide, so the first
  // button starts at 300 and a second one at 194; an alert's only button takes the place at 300.
  int button_left = client_width - margin - button_width;
  if (!content.reject_label.empty()) {
    reject_button_ = add(L"BUTTON", to_wide(content.reject_label),
                         WS_TABSTOP | (content.enter_accepts ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON), 0,
                         button_left, buttons_top, button_width, scaled(kButtonHeight), IDCANCEL);
    button_left -= button_width + scaled(kGap);
  }
  accept_button_ = add(L"BUTTON", to_wide(content.accept_label),
                       WS_TABSTOP | (content.enter_accepts ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0,
                       button_left, buttons_top, button_width, scaled(kButtonHeight), IDOK);
  // Without a dialog manager the controls hear Enter, Escape and Tab themselves.
  for (HWND control : controls)
    SetWindowSubclass(control, control_proc, kControlSubclass, reinterpret_cast<DWORD_PTR>(this));

  ShowWindow(dialog_, SW_SHOW);
  SetForegroundWindow(dialog_);
  if (text_field_ != nullptr) {
    SetFocus(text_field_);
    // Selects the whole default text, so that typing replaces it.
    SendMessageW(text_field_, EM_SETSEL, 0, -1);
  } else {
    SetFocus(enter_accepts_ || reject_button_ == nullptr ? accept_button_ : reject_button_);
  }
  return true;
}

Win32PageDialog::~Win32PageDialog() {
  // The window may be gone already, since Windows destroys an owned window with its owner.
  // Otherwise the pointers to this object are removed first, because DestroyWindow sends messages
  // to both procedures while the object is being torn down.
  if (dialog_ != nullptr && IsWindow(dialog_)) {
    SetWindowLongPtrW(dialog_, GWLP_USERDATA, 0);
    for (HWND control = GetWindow(dialog_, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT))
      RemoveWindowSubclass(control, control_proc, kControlSubclass);
    DestroyWindow(dialog_);
  }
  // Last, because the controls use the font without owning it.
  if (font_ != nullptr) DeleteObject(font_);
}

void Win32PageDialog::answer(bool accepted) {
  // Only the first answer counts; a second key press or click before kAnswer is handled changes
  // nothing.
  if (std::exchange(answered_once_, true)) return;
  // Posted: the answer lets go of this dialog, which must not happen inside a control's call.
  PostMessageW(dialog_, kAnswer, accepted ? 1 : 0, 0);
}

void Win32PageDialog::move_focus(bool backwards) {
  std::vector<HWND> stops;
  for (HWND control : {text_field_, accept_button_, reject_button_})
    if (control != nullptr) stops.push_back(control);
  if (stops.empty()) return;
  // Focus outside the stops counts as the first one. The modulo wraps both ways: with three stops,
  // going back from index 0 gives (0 + 3 - 1) % 3 = 2.
  auto at = std::find(stops.begin(), stops.end(), GetFocus());
  std::size_t index = at == stops.end() ? 0 : static_cast<std::size_t>(at - stops.begin());
  index = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
  SetFocus(stops[index]);
}

LRESULT CALLBACK Win32PageDialog::dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  auto* self = window_owner<Win32PageDialog>(dialog, message, lparam);
  if (self == nullptr) return DefWindowProcW(dialog, message, wparam, lparam);
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        self->answer(LOWORD(wparam) == IDOK);
        return 0;
      }
      break;
    // Returning 0 keeps DefWindowProcW from destroying the window, which stays until its object
    // goes.
    case WM_CLOSE:
      // The close button refuses, as Escape does.
      self->answer(false);
      return 0;
    case kAnswer: {
      std::string text;
      if (self->text_field_ != nullptr) {
        const int length = GetWindowTextLengthW(self->text_field_);
        // One more than the length, for the terminator GetWindowTextW writes; the resize then cuts
        // it off.
        std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
        GetWindowTextW(self->text_field_, wide.data(), length + 1);
        wide.resize(static_cast<std::size_t>(length));
        text = to_utf8(wide);
      }
      // May let go of this dialog: nothing of it is used after.
      Answered answered = std::move(self->answered_);
      // Called from a local, so the function outlives its own call even if it destroys the dialog
      // that held it.
      if (answered) answered(wparam != 0, std::move(text));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(dialog, message, wparam, lparam);
}

LRESULT CALLBACK Win32PageDialog::control_proc(HWND control, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32PageDialog*>(data);
  switch (message) {
    case WM_GETDLGCODE:
      // Asks a loop that uses IsDialogMessageW to leave the keys to this procedure.
      return DefSubclassProc(control, message, wparam, lparam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        // Enter on a button is that button; elsewhere it is the default answer.
        if (control == self->reject_button_) {
          self->answer(false);
        } else if (control == self->accept_button_) {
          self->answer(true);
        } else {
          self->answer(self->enter_accepts_ || self->reject_button_ == nullptr);
        }
        return 0;
      }
      if (wparam == VK_ESCAPE) {
        self->answer(false);
        return 0;
      }
      if (wparam == VK_TAB) {
        // The high bit tells that Shift is held: Shift+Tab goes backwards.
        self->move_focus((GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return 0;
      }
      break;
    case WM_CHAR:
      // Already answered at the key's press; the edit control would only beep.
      if (wparam == '\r' || wparam == '\x1b' || wparam == '\t') return 0;
      break;
    // The subclass has to come off before its window is gone; the message still goes on to the
    // control below.
    case WM_NCDESTROY:
      RemoveWindowSubclass(control, control_proc, kControlSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, message, wparam, lparam);
}

}  // namespace kelvo
