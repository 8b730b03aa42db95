#include "platform/win32/win32_dialog_title_bar.h"

#include <windowsx.h>

#include <cstdlib>
#include <utility>

#include "platform/win32/invisible_strip.h"
#include "platform/win32/window_owner.h"

namespace kelvo {
namespace {

UINT dpi_of(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

Win32DialogTitleBar::Win32DialogTitleBar(HWND parent, std::shared_ptr<WebFeatures> features,
                                         Window window)
    : parent_(parent), features_(std::move(features)), window_(std::move(window)) {
  // A double click on the bar's free part maximises or restores.
  static const bool registered = register_invisible_strip_class(
      kDialogTitleBarClassName, strip_proc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  static_cast<void>(registered);
  strip_ = create_invisible_strip(parent_, kDialogTitleBarClassName, this);
}

Win32DialogTitleBar::~Win32DialogTitleBar() {
  destroy_invisible_strip(strip_);
}

void Win32DialogTitleBar::place(const RECT& client) {
  client_ = client;
  if (shown_) lay_out();
}

void Win32DialogTitleBar::show(bool shown) {
  shown_ = shown;
  pressed_ = TitleBarPart::none;
  move_from_.reset();
  if (strip_ == nullptr) return;
  if (!shown) {
    if (GetCapture() == strip_) ReleaseCapture();
    ShowWindow(strip_, SW_HIDE);
    return;
  }
  lay_out();
}

void Win32DialogTitleBar::lay_out() {
  if (strip_ == nullptr || !features_) return;
  const int height = MulDiv(features_->title_bar_height(), static_cast<int>(dpi_of(parent_)), 96);
  SetWindowPos(strip_, HWND_TOP, client_.left, client_.top, client_.right - client_.left, height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (window_.raise_resize_strips) window_.raise_resize_strips();
}

TitleBarPart Win32DialogTitleBar::part_at(LPARAM client_point) const {
  RECT strip{};
  GetClientRect(strip_, &strip);
  // The core lays the bar out in logical pixels.
  const double scale = static_cast<double>(dpi_of(parent_)) / USER_DEFAULT_SCREEN_DPI;
  return features_->title_bar_part(GET_X_LPARAM(client_point) / scale,
                                   GET_Y_LPARAM(client_point) / scale, strip.right / scale);
}

void Win32DialogTitleBar::carry_out(TitleBarPart part) {
  const auto call = [](const std::function<void()>& action) {
    if (action) action();
  };
  switch (part) {
    case TitleBarPart::minimize:
      call(window_.minimize);
      break;
    case TitleBarPart::toggle_maximize:
      call(window_.toggle_maximize);
      break;
    case TitleBarPart::close:
      call(window_.close);
      break;
    case TitleBarPart::drag:
    case TitleBarPart::none:
      break;
  }
}

LRESULT CALLBACK Win32DialogTitleBar::strip_proc(HWND strip, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  auto* self = window_owner<Win32DialogTitleBar>(strip, message, lparam);
  if (self == nullptr || !self->features_) return DefWindowProcW(strip, message, wparam, lparam);
  switch (message) {
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
      const TitleBarPart part = self->part_at(lparam);
      // A double click counts on the bar's free part; on a button it is one more click.
      if (message == WM_LBUTTONDBLCLK && part == TitleBarPart::drag) {
        self->pressed_ = TitleBarPart::none;
        self->move_from_.reset();
        self->carry_out(self->features_->title_bar_pressed(part, true).act);
        return 0;
      }
      self->pressed_ = part;
      const TitleBarStep step = self->features_->title_bar_pressed(part, false);
      // The press comes up here wherever the pointer went meanwhile: a button acts only over
      // itself, and a move starts once the pointer has travelled.
      SetCapture(strip);
      if (step.arm_move) {
        self->move_from_ = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(strip, &*self->move_from_);
      }
      self->carry_out(step.act);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!self->move_from_ || (wparam & MK_LBUTTON) == 0) return 0;
      // The system's move takes the pointer: started at the press, it would keep the release and
      // a double click's second press from the strip.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(strip, &at);
      if (std::abs(at.x - self->move_from_->x) <= GetSystemMetrics(SM_CXDRAG) &&
          std::abs(at.y - self->move_from_->y) <= GetSystemMetrics(SM_CYDRAG))
        return 0;
      self->move_from_.reset();
      self->pressed_ = TitleBarPart::none;
      ReleaseCapture();
      if (self->window_.start_dragging) self->window_.start_dragging();
      return 0;
    }
    case WM_LBUTTONUP: {
      const TitleBarPart pressed = std::exchange(self->pressed_, TitleBarPart::none);
      self->move_from_.reset();
      if (GetCapture() == strip) ReleaseCapture();
      self->carry_out(self->features_->title_bar_released(pressed, self->part_at(lparam)).act);
      return 0;
    }
    case WM_CAPTURECHANGED:
      self->pressed_ = TitleBarPart::none;
      self->move_from_.reset();
      return 0;
    case WM_MOUSEACTIVATE:
      // A press on the bar acts on the window; the page's dialog keeps the focus.
      return MA_NOACTIVATE;
    default:
      break;
  }
  return DefWindowProcW(strip, message, wparam, lparam);
}

}  // namespace kelvo
