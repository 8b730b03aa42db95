#include "platform/win32/win32_window.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/win32/wide_text.h"
#include "platform/main_thread.h"
#include "platform/open_window_call.h"
#include "platform/win32/window_owner.h"

namespace kelvo {
namespace {

// The DPI at which one logical pixel is one physical pixel: 96, so a monitor at 144 DPI has a
// scale of 1.5.
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;
// A message private to this window, posted by start_system_drag and answered by begin_system_drag.
// It lies in the WM_APP range, which the system leaves to applications.
constexpr UINT kBeginSystemDrag = WM_APP + 20;

constexpr wchar_t kDefaultWindowClass[] = L"KelvoHubShellWindow";

// Registered once per name; a later window of the same class finds it there.
bool register_class(const std::wstring& name, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = name.c_str();
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool primary_button_down() {
  // GetAsyncKeyState reports physical buttons, so with the buttons swapped the primary one is the
  // right button.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  // The press happened in the web view's own process: only the asynchronous state knows it.
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}

// Gives nothing for a null monitor or one the system no longer knows, for instance after it was
// unplugged.
std::optional<MonitorInfo> describe_monitor(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure; with the size of the plain
  // one it would leave szDevice unset.
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  MonitorInfo described;
  described.name = to_utf8(info.szDevice);
  const RECT& whole = info.rcMonitor;
  const RECT& work = info.rcWork;
  // The coordinates are those of the virtual desktop, so a monitor to the left of the primary one
  // has a negative x.
  described.position = {whole.left, whole.top};
  described.size = {static_cast<std::uint32_t>(whole.right - whole.left),
                    static_cast<std::uint32_t>(whole.bottom - whole.top)};
  described.work_area_position = {work.left, work.top};
  described.work_area_size = {static_cast<std::uint32_t>(work.right - work.left),
                              static_cast<std::uint32_t>(work.bottom - work.top)};
  UINT dpi_x = kDefaultDpi, dpi_y = kDefaultDpi;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = kDefaultDpi;
  described.scale_factor = static_cast<double>(dpi_x) / kDefaultDpi;
  return described;
}

// The list parameter carries the address of the vector given by available_monitors. A monitor that
// cannot be described is left out, and TRUE keeps the enumeration going to the next one.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  if (auto described = describe_monitor(monitor))
    reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(std::move(*described));
  return TRUE;
}

// An auto-hidden taskbar appears when the pointer touches its screen edge; a maximised window
// that covers that edge entirely would keep it from ever appearing.
void leave_room_for_hidden_taskbar(const RECT& monitor, RECT& client) {
  APPBARDATA query{};
  query.cbSize = sizeof(query);
  if ((SHAppBarMessage(ABM_GETSTATE, &query) & ABS_AUTOHIDE) == 0) return;
  // Each entry pairs an edge with the side of the client rectangle on it and the step that leads
  // inwards: positive for top and left, negative for bottom and right.
  const struct {
    UINT edge;
    LONG* side;
    LONG step;
  } edges[] = {{ABE_TOP, &client.top, 1},
               {ABE_BOTTOM, &client.bottom, -1},
               {ABE_LEFT, &client.left, 1},
               {ABE_RIGHT, &client.right, -1}};
  for (const auto& edge : edges) {
    APPBARDATA bar{};
    bar.cbSize = sizeof(bar);
    bar.uEdge = edge.edge;
    bar.rc = monitor;
    // One pixel is enough to leave the edge free: with a hidden bar at the bottom of a 1080 pixel
    // high monitor, client.bottom goes from 1080 to 1079. Edges without such a bar stay as they
    // are.
    if (SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0) *edge.side += edge.step;
  }
}

}  // namespace

Win32Window::Win32Window(const WindowSpec& spec, std::shared_ptr<EventLoop> loop)
    : label_(spec.label),
      loop_(std::move(loop)),
      decorated_(spec.decorations),
      resizable_(spec.resizable),
      min_width_(spec.geometry.min_width),
      min_height_(spec.geometry.min_height),
      max_width_(spec.geometry.max_width),
      max_height_(spec.geometry.max_height),
      events_(*loop_) {}

Result<std::shared_ptr<Win32Window>> Win32Window::create(const WindowSpec& spec,
                                                         std::shared_ptr<EventLoop> loop) {
  assert_main_thread(*loop);
  std::shared_ptr<Win32Window> window(new Win32Window(spec, std::move(loop)));
  if (auto built = window->build(spec); !built) return built.error();
  return window;
}

Result<void> Win32Window::build(const WindowSpec& spec) {
  const std::wstring window_class =
      spec.window_class.empty() ? kDefaultWindowClass : spec.window_class;
  if (!register_class(window_class, window_proc))
    return Error("the window class cannot be registered");
  background_ = CreateSolidBrush(RGB(spec.background.r, spec.background.g, spec.background.b));
  if (spec.icon) {
    if (auto icon = rgba_to_icon(*spec.icon)) icon_ = std::move(*icon);
  }

  // A normal overlapped window under the hood: the system still snaps, minimises from the
  // taskbar and draws the shadow; WM_NCCALCSIZE takes the visible frame away.
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!resizable_) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  CreateWindowExW(0, window_class.c_str(), to_wide(spec.title).c_str(), style, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (window_ == nullptr)
    return Error("the window cannot be created (error " + std::to_string(GetLastError()) + ")");
  strips_ = std::make_unique<ResizeStrips>(
      window_, ResizeStrips::Owner{[this](POINT point) { return area_at(point); },
                                   [this](WindowArea area) { start_resizing(area); }});
  if (icon_.get() != nullptr) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
  }
  apply_frame();

  // Size and place at the DPI of the monitor the system chose for the window.
  RECT frame{0, 0, to_physical(spec.geometry.width), to_physical(spec.geometry.height)};
  if (decorated_) AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi());
  LONG width = frame.right - frame.left;
  LONG height = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
  const RECT& work = monitor.rcWork;
  const LONG work_width = work.right - work.left;
  const LONG work_height = work.bottom - work.top;
  // Larger than the work area, the window would hide its edges and its title bar off screen.
  width = std::min(width, std::max(work_width, to_physical(min_width_)));
  height = std::min(height, std::max(work_height, to_physical(min_height_)));
  RECT placed;
  GetWindowRect(window_, &placed);
  LONG x = placed.left;
  LONG y = placed.top;
  if (spec.geometry.center) {
    x = work.left + std::max(0L, (work_width - width) / 2);
    y = work.top + std::max(0L, (work_height - height) / 2);
  } else if (spec.geometry.x && spec.geometry.y) {
    x = to_physical(*spec.geometry.x);
    y = to_physical(*spec.geometry.y);
  }
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  events_.start_geometry(inner_size(), outer_position());

  if (spec.fullscreen) set_fullscreen(true);
  if (spec.visible) {
    // Maximising always activates; only a normal window can be shown without the focus.
    ShowWindow(window_, spec.maximized ? SW_SHOWMAXIMIZED
                        : spec.focus   ? SW_SHOWNORMAL
                                       : SW_SHOWNOACTIVATE);
    if (spec.focus) SetForegroundWindow(window_);
  }
  return success();
}

Win32Window::~Win32Window() {
  events_.drop_listeners();
  if (window_ != nullptr && loop_->on_main_thread()) {
    DestroyWindow(window_);
  } else if (window_ != nullptr) {
    // The last owner let go on another thread, which cannot destroy the main thread's window:
    // the window forgets this object and closes itself there, and so does the content.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    PostMessageW(window_, WM_CLOSE, 0, 0);
    if (content_)
      loop_->post([content = std::shared_ptr<Win32WindowContent>(std::move(content_))] {
        content->close();
      });
  }
  if (background_ != nullptr) DeleteObject(background_);
}

void Win32Window::attach_content(std::unique_ptr<Win32WindowContent> content) {
  assert_main_thread(*loop_);
  content_ = std::move(content);
  place_content();
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<Win32Window>(window, message, lparam);
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCCREATE) self->window_ = window;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // A listener may drop the last owner of this object while it handles the message.
  const auto keep_alive = self->weak_from_this().lock();
  if (self->window_ == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      return on_nc_calc_size(wparam, lparam);
    case WM_NCHITTEST:
      if (decorated_) break;
      return hit_test_code(area_at(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
    case WM_NCACTIVATE:
      // Without a frame there is nothing to repaint; -1 keeps the system from drawing one.
      if (!decorated_) return DefWindowProcW(window_, message, wparam, -1);
      break;
    case WM_GETMINMAXINFO:
      on_min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DPICHANGED: {
      const auto& suggested = *reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
    case WM_MOVE:
      on_size_or_move();
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
      return 1;
    }
    case WM_SETFOCUS:
      if (content_) content_->take_focus();
      return 0;
    case kBeginSystemDrag:
      begin_system_drag(wparam);
      return 0;
    case WM_CLOSE:
      if (content_ && !content_->may_close()) return 0;
      events_.emit({WindowEventKind::close_requested, {}, {}});
      if (window_ != nullptr) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT Win32Window::on_nc_calc_size(WPARAM wparam, LPARAM lparam) {
  // With wparam FALSE, lparam points to a plain RECT and not to NCCALCSIZE_PARAMS, so the code
  // below must not see it.
  if (wparam == FALSE || decorated_) return DefWindowProcW(window_, WM_NCCALCSIZE, wparam, lparam);
  // The client area is the whole window: no caption, no visible frame.
  if (fullscreen_ || !IsZoomed(window_)) return 0;
  // A maximised window reaches past its monitor by the sizing frame on every side; the client
  // area keeps to the monitor's work area.
  RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromRect(&client, MONITOR_DEFAULTTONEAREST), &monitor)) {
    // For example, a proposed rectangle from (-8, -8) to (1928, 1048) becomes (0, 0) to (1920,
    // 1040) on a 1920 by 1080 monitor with a 40 pixel taskbar at the bottom.
    client = monitor.rcWork;
    leave_room_for_hidden_taskbar(monitor.rcMonitor, client);
  }
  return 0;
}

void Win32Window::on_min_max_info(MINMAXINFO& info) const {
  // Limits are given for the client area in logical pixels, while the system wants the outer size
  // in physical ones. A minimum of 400 at 144 DPI is 600, plus the frame when decorated.
  const auto frame_size = [this](double logical_width, double logical_height) {
    RECT frame{0, 0, to_physical(logical_width), to_physical(logical_height)};
    if (decorated_)
      AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                               FALSE, 0, dpi());
    return POINT{frame.right - frame.left, frame.bottom - frame.top};
  };
  if (min_width_ > 0 || min_height_ > 0) {
    const POINT minimum = frame_size(min_width_, min_height_);
    // The limit can only raise the system's own minimum, so an unset side, which is 0, does not
    // lower it.
    info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, minimum.x);
    info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, minimum.y);
  }
  if (max_width_ || max_height_) {
    // The 0 only fills in for a missing side; the checks below keep its result from being used.
    const POINT maximum = frame_size(max_width_.value_or(0), max_height_.value_or(0));
    if (max_width_) info.ptMaxTrackSize.x = maximum.x;
    if (max_height_) info.ptMaxTrackSize.y = maximum.y;
  }
}

void Win32Window::on_size_or_move() {
  place_content();
  place_resize_strips();
  const auto events = events_.geometry_changed(inner_size(), outer_position());
  if (events.resized) events_.emit(*events.resized);
  if (events.moved) {
    if (content_) content_->window_moved();
    events_.emit(*events.moved);
  }
}

void Win32Window::on_destroy() {
  if (auto content = std::move(content_)) content->close();
  strips_.reset();
  // From here on the window counts as closed and every operation is ignored.
  window_ = nullptr;
  events_.emit({WindowEventKind::destroyed, {}, {}});
}

void Win32Window::place_content() {
  // Messages can arrive before any content is attached, and there is nothing to place then.
  if (!content_ || window_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  content_->place(client, IsWindowVisible(window_) && !IsIconic(window_));
}

void Win32Window::place_resize_strips() {
  if (!strips_ || window_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  strips_->place(client, resize_strip_size(dpi()), resizes_from_edges());
}

void Win32Window::raise_resize_strips() {
  assert_main_thread(*loop_);
  if (strips_) strips_->raise();
}

// The single condition behind both the strips and area_at, so that what is shown and what is hit
// agree. A decorated window is excluded because its own frame does the resizing.
bool Win32Window::resizes_from_edges() const {
  return window_ != nullptr && !decorated_ && resizable_ && !fullscreen_ && !IsZoomed(window_) &&
         !IsIconic(window_);
}

void Win32Window::apply_frame() {
  // A frame extended one pixel into the client area is what makes DWM draw the drop shadow of
  // a window without a visible frame.
  const MARGINS margins = decorated_ ? MARGINS{0, 0, 0, 0} : MARGINS{0, 0, 1, 0};
  DwmExtendFrameIntoClientArea(window_, &margins);
  // Changes neither place nor size; SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again,
  // and only then does a change of decorated_ reach the client area.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                   SWP_NOOWNERZORDER);
}

// Falls back to the default DPI when there is no window, so callers can always divide and scale by
// the result.
UINT Win32Window::dpi() const {
  const UINT dpi = window_ != nullptr ? GetDpiForWindow(window_) : 0;
  return dpi != 0 ? dpi : kDefaultDpi;
}

// Rounds to the nearest pixel, halves away from zero: 333 at 144 DPI is 499.5 and becomes 500.
LONG Win32Window::to_physical(double logical) const {
  return static_cast<LONG>(std::lround(logical * dpi() / kDefaultDpi));
}

void Win32Window::on_main(std::function<void(Win32Window&)> op) {
  run_on_open_window(*loop_, weak_from_this(), std::move(op));
}

void Win32Window::later(std::function<void(Win32Window&)> op) {
  post_to_open_window(*loop_, weak_from_this(), std::move(op));
}

void Win32Window::navigate(const std::string& url) {
  // The text is captured by value, as the caller's string may be gone when the operation runs.
  later([url](Win32Window& w) {
    if (w.content_) w.content_->navigate(url);
  });
}

void Win32Window::evaluate_script(const std::string& script) {
  later([script](Win32Window& w) {
    if (w.content_) w.content_->evaluate_script(script);
  });
}

void Win32Window::minimize() {
  on_main([](Win32Window& w) { ShowWindow(w.window_, SW_MINIMIZE); });
}

// The minimised state is checked first because SW_RESTORE on a maximised window would shrink it to
// its normal size.
void Win32Window::unminimize() {
  on_main([](Win32Window& w) {
    // Back to the state before, maximised included.
    if (IsIconic(w.window_)) ShowWindow(w.window_, SW_RESTORE);
  });
}

void Win32Window::maximize() {
  on_main([](Win32Window& w) {
    // Full-screen keeps its own rectangle and a saved placement to return to, which maximising
    // would upset.
    if (!w.fullscreen_) ShowWindow(w.window_, SW_MAXIMIZE);
  });
}

void Win32Window::unmaximize() {
  on_main([](Win32Window& w) {
    // SW_RESTORE would also bring back a minimised window, which is not what this call is for.
    if (IsZoomed(w.window_)) ShowWindow(w.window_, SW_RESTORE);
  });
}

void Win32Window::toggle_maximize() {
  on_main([](Win32Window& w) {
    if (w.fullscreen_) return;
    ShowWindow(w.window_, IsZoomed(w.window_) ? SW_RESTORE : SW_MAXIMIZE);
  });
}

// The saved style and placement in fullscreen_ also serve as the flag: a value means full-screen.
void Win32Window::set_fullscreen(bool fullscreen) {
  on_main([fullscreen](Win32Window& w) {
    // Entering twice would save the full-screen style and placement as the state to return to.
    if (fullscreen == w.fullscreen_.has_value()) return;
    constexpr UINT kFrameChange = SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE;
    if (fullscreen) {
      Windowed windowed{GetWindowLongPtrW(w.window_, GWL_STYLE), {}};
      windowed.placement.length = sizeof(windowed.placement);
      GetWindowPlacement(w.window_, &windowed.placement);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      // Checked before anything is altered, so on failure the window stays as it was.
      if (!GetMonitorInfoW(MonitorFromWindow(w.window_, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
      // Set before the style and size change, because those calls send WM_NCCALCSIZE and WM_SIZE
      // at once, and their handlers read it.
      w.fullscreen_ = windowed;
      SetWindowLongPtrW(w.window_, GWL_STYLE,
                        (windowed.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
      const RECT& whole = monitor.rcMonitor;
      SetWindowPos(w.window_, HWND_TOP, whole.left, whole.top, whole.right - whole.left,
                   whole.bottom - whole.top, kFrameChange);
    } else {
      const Windowed windowed = *w.fullscreen_;
      // Cleared before the window is restored, for the same reason; the copy above keeps the saved
      // values.
      w.fullscreen_.reset();
      SetWindowLongPtrW(w.window_, GWL_STYLE, windowed.style);
      // Brings back the normal rectangle and the maximised state together. The SetWindowPos after
      // it only has the frame worked out anew for the restored style.
      SetWindowPlacement(w.window_, &windowed.placement);
      SetWindowPos(w.window_, nullptr, 0, 0, 0, 0,
                   kFrameChange | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    }
    // The strips depend on fullscreen_, and no size message is sent when the size happens to stay
    // the same.
    w.place_resize_strips();
  });
}

void Win32Window::show() {
  on_main([](Win32Window& w) { ShowWindow(w.window_, SW_SHOW); });
}

void Win32Window::hide() {
  on_main([](Win32Window& w) { ShowWindow(w.window_, SW_HIDE); });
}

void Win32Window::focus() {
  on_main([](Win32Window& w) {
    if (!IsWindowVisible(w.window_)) return;
    SetForegroundWindow(w.window_);
    // When the window gains the focus this sends WM_SETFOCUS, and handle passes it on to the
    // content.
    SetFocus(w.window_);
  });
}

// Takes the same path as a close by the user: listeners get close_requested, then the window is
// destroyed.
void Win32Window::close() {
  // Posted: the close may be asked for from inside the content's own callbacks.
  later([](Win32Window& w) { SendMessageW(w.window_, WM_CLOSE, 0, 0); });
}

void Win32Window::set_decorations(bool decorated) {
  on_main([decorated](Win32Window& w) {
    if (w.decorated_ == decorated) return;
    w.decorated_ = decorated;
    // The outer rectangle stays, so the client area shrinks or grows by the frame.
    w.apply_frame();
    w.place_resize_strips();
  });
}

void Win32Window::set_inner_size(PhysicalSize size) {
  on_main([size](Win32Window& w) {
    // SetWindowPos takes the outer size. Without decorations that equals the client size,
    // otherwise the frame is added.
    RECT frame{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    if (w.decorated_)
      AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(w.window_, GWL_STYLE)),
                               FALSE, 0, w.dpi());
    SetWindowPos(w.window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void Win32Window::set_outer_position(PhysicalPosition position) {
  on_main([position](Win32Window& w) {
    SetWindowPos(w.window_, nullptr, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void Win32Window::start_system_drag(LRESULT hit_code) {
  // Posted: the system's move and size loops are modal, and the caller may be inside the
  // content's callback that reported the press.
  if (window_ != nullptr && primary_button_down())
    PostMessageW(window_, kBeginSystemDrag, static_cast<WPARAM>(hit_code), 0);
}

void Win32Window::begin_system_drag(WPARAM hit_code) {
  // The button may have come up while the message waited; a loop begun now would wait for a
  // release that never comes.
  POINT cursor;
  if (!primary_button_down() || !GetCursorPos(&cursor)) return;
  // Whoever holds the mouse capture would go on receiving the pointer, and the system's loop needs
  // it for itself.
  ReleaseCapture();
  // Poses as a press on the caption or an edge, at which the default procedure runs its move or
  // size loop; the call returns when that loop ends.
  DefWindowProcW(window_, WM_NCLBUTTONDOWN, hit_code, MAKELPARAM(cursor.x, cursor.y));
}

void Win32Window::start_dragging() {
  assert_main_thread(*loop_);
  start_system_drag(HTCAPTION);
}

void Win32Window::start_resizing(WindowArea area) {
  assert_main_thread(*loop_);
  if (area != WindowArea::client) start_system_drag(hit_test_code(area));
}

WindowArea Win32Window::area_at(POINT screen_point) const {
  assert_main_thread(*loop_);
  if (!resizes_from_edges()) return WindowArea::client;
  RECT frame;
  GetWindowRect(window_, &frame);
  return window_area_at(POINT{screen_point.x - frame.left, screen_point.y - frame.top},
                        SIZE{frame.right - frame.left, frame.bottom - frame.top},
                        resize_strip_size(dpi()));
}

bool Win32Window::is_maximized() const {
  assert_main_thread(*loop_);
  return window_ != nullptr && IsZoomed(window_);
}

bool Win32Window::is_minimized() const {
  assert_main_thread(*loop_);
  return window_ != nullptr && IsIconic(window_);
}

bool Win32Window::is_fullscreen() const {
  assert_main_thread(*loop_);
  return fullscreen_.has_value();
}

bool Win32Window::is_decorated() const {
  assert_main_thread(*loop_);
  return decorated_;
}

bool Win32Window::is_visible() const {
  assert_main_thread(*loop_);
  return window_ != nullptr && IsWindowVisible(window_);
}

PhysicalSize Win32Window::inner_size() const {
  assert_main_thread(*loop_);
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return {static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

PhysicalSize Win32Window::outer_size() const {
  assert_main_thread(*loop_);
  RECT frame{};
  if (window_ != nullptr) GetWindowRect(window_, &frame);
  return {static_cast<std::uint32_t>(frame.right - frame.left),
          static_cast<std::uint32_t>(frame.bottom - frame.top)};
}

PhysicalPosition Win32Window::inner_position() const {
  assert_main_thread(*loop_);
  POINT origin{0, 0};
  if (window_ != nullptr) ClientToScreen(window_, &origin);
  return {origin.x, origin.y};
}

PhysicalPosition Win32Window::outer_position() const {
  assert_main_thread(*loop_);
  RECT frame{};
  if (window_ != nullptr) GetWindowRect(window_, &frame);
  return {frame.left, frame.top};
}

double Win32Window::scale_factor() const {
  assert_main_thread(*loop_);
  return static_cast<double>(dpi()) / kDefaultDpi;
}

std::optional<MonitorInfo> Win32Window::current_monitor() const {
  assert_main_thread(*loop_);
  if (window_ == nullptr) return std::nullopt;
  return describe_monitor(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
}

std::optional<MonitorInfo> Win32Window::primary_monitor() const {
  assert_main_thread(*loop_);
  return describe_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::vector<MonitorInfo> Win32Window::available_monitors() const {
  assert_main_thread(*loop_);
  std::vector<MonitorInfo> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

void Win32Window::add_listener(WindowListener listener) {
  events_.add_listener(std::move(listener));
}

}  // namespace kelvo
