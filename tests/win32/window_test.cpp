// The program's window under Wine: built like window "main", checked through the system's own
// view of it (window and client rectangles, WM_NCHITTEST, WM_GETICON, pixels) and through the
// Window interface, with operations from other threads going through the message loop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "main_window_description.h"
#include "platform/win32/resize_strips.h"
#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/win32_window_icon.h"
#include "platform/win32/window_area.h"
#include "window_finder.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// Runs this thread's messages until `done` holds or `timeout` passes.
template <class Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds timeout = 5s) {
  // The window belongs to the test's thread, so posted work happens only while this runs. The
  // condition is tested before the first wait, and a state already reached costs no time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The deadline is looked at between rounds. A message that starts a modal loop holds the
    // thread and can stretch the wait beyond it.
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    // The queue is emptied before the condition is tested again, so one round can carry out
    // several posted tasks.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  // The condition cannot hold, so the time runs out each time, and the false that comes back is
  // expected.
  pump_until([] { return false; }, time);
}

TEST(WindowArea, StripsAlongEdgesAndCornersAndClientInside) {
  const SIZE window{1500, 950};
  // With strips of 8, the left one covers x from 0 to 7 and the right one 1492 to 1499. A corner
  // reaches twice as far along the edge: (15, 3) is still top left and (16, 3) is top. Points
  // outside the window count as client.
  const SIZE strip{8, 8};
  const struct {
    POINT point;
    WindowArea area;
  } cases[] = {
      {{750, 475}, WindowArea::client},
      {{0, 475}, WindowArea::left},
      {{7, 475}, WindowArea::left},
      {{8, 475}, WindowArea::client},
      {{1499, 475}, WindowArea::right},
      {{1492, 475}, WindowArea::right},
      {{1491, 475}, WindowArea::client},
      {{750, 0}, WindowArea::top},
      {{750, 7}, WindowArea::top},
      {{750, 8}, WindowArea::client},
      {{750, 949}, WindowArea::bottom},
      {{750, 942}, WindowArea::bottom},
      {{0, 0}, WindowArea::top_left},
      {{15, 3}, WindowArea::top_left},
      {{3, 15}, WindowArea::top_left},
      {{16, 3}, WindowArea::top},
      {{1499, 0}, WindowArea::top_right},
      {{1484, 3}, WindowArea::top_right},
      {{0, 949}, WindowArea::bottom_left},
      {{3, 934}, WindowArea::bottom_left},
      {{1499, 949}, WindowArea::bottom_right},
      {{1496, 935}, WindowArea::bottom_right},
      {{-1, 475}, WindowArea::client},
      {{1500, 475}, WindowArea::client},
      {{750, 950}, WindowArea::client},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_area_at(c.point, window, strip), c.area) << c.point.x << "," << c.point.y;
  // A window smaller than two strips is all strip: nothing falls through to the client.
  EXPECT_EQ(window_area_at({2, 2}, SIZE{4, 4}, strip), WindowArea::top_left);
}

// Window "main" with the program's icon.
WindowSpec main_window_description() {
  auto spec = test::main_window_description("Kelvo Hub");
  auto icon = load_window_icon(GetModuleHandleW(nullptr));
  // An icon that fails to load is left out, so the other tests can still run; the icon test
  // asserts on the load itself.
  if (icon) spec.icon = *icon;
  return spec;
}

RECT work_area_of(HWND window) {
  MONITORINFO monitor{};
  // The size has to be filled in first, or the system refuses the call.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

LRESULT hit_test(HWND window, LONG x, LONG y) {
  // Sent, not posted: on the window's own thread the answer comes straight from its procedure
  // without pumping. The coordinates are screen coordinates, packed as 16 bits each.
  return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
}

// Gives each test a fresh window and records its events. The loop object is not run; the tests
// pump the messages themselves, which also carries out the tasks posted to it.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_shared<Win32EventLoop>();
    auto created = Win32Window::create(main_window_description(), loop_);
    // A fatal failure here keeps the test body from running with a null window.
    ASSERT_TRUE(created) << created.error().text();
    window_ = *created;
    handle_ = window_->handle();
    window_->add_listener([this](const WindowEvent& event) { events_.push_back(event); });
    pump_for(50ms);
    // What creating and showing the window reported is dropped, so a test sees just the events it
    // causes.
    events_.clear();
  }

  std::shared_ptr<Win32EventLoop> loop_;
  std::shared_ptr<Win32Window> window_;
  HWND handle_ = nullptr;
  std::vector<WindowEvent> events_;
};

TEST_F(MainWindow, IsPerMonitorDpiAwareAt96Dpi) {
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(handle_)),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  // The pixel sizes in the other tests rest on this: at 96 dpi one logical pixel is one physical
  // pixel.
  EXPECT_EQ(GetDpiForWindow(handle_), 96u);
  EXPECT_DOUBLE_EQ(window_->scale_factor(), 1.0);
}

TEST_F(MainWindow, Is1500By950CentredWithoutCaptionOrFrame) {
  RECT frame;
  ASSERT_TRUE(GetWindowRect(handle_, &frame));
  EXPECT_EQ(frame.right - frame.left, 1500);
  EXPECT_EQ(frame.bottom - frame.top, 950);
  const RECT work = work_area_of(handle_);
  // Centred in the work area, not the monitor. On a work area of 1920 by 1040 at the origin, the
  // left edge would be at 210 and the top at 45.
  EXPECT_EQ(frame.left, work.left + (work.right - work.left - 1500) / 2);
  EXPECT_EQ(frame.top, work.top + (work.bottom - work.top - 950) / 2);

  // The client area is the whole window: no caption, no visible frame.
  RECT client;
  ASSERT_TRUE(GetClientRect(handle_, &client));
  EXPECT_EQ(client.right, 1500);
  EXPECT_EQ(client.bottom, 950);
  // Equal sizes alone could hide a shifted client area, so its origin is compared on the screen as
  // well.
  POINT origin{0, 0};
  ClientToScreen(handle_, &origin);
  EXPECT_EQ(origin.x, frame.left);
  EXPECT_EQ(origin.y, frame.top);
  // Without a frame, the inner and outer measures have to agree.
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));
  EXPECT_EQ(window_->outer_size(), (PhysicalSize{1500, 950}));
  EXPECT_EQ(window_->outer_position(), (PhysicalPosition{frame.left, frame.top}));
  EXPECT_EQ(window_->inner_position(), window_->outer_position());
  EXPECT_FALSE(window_->is_decorated());
  EXPECT_TRUE(window_->is_visible());

  wchar_t title[64] = {};
  GetWindowTextW(handle_, title, 64);
  EXPECT_STREQ(title, L"Kelvo Hub");
}

TEST_F(MainWindow, ShowsTheIconAndTheBackgroundColour) {
  const auto expected = load_window_icon(GetModuleHandleW(nullptr));
  ASSERT_TRUE(expected);
  // Both kinds are compared with the same loaded image, so the window must give the full-size
  // picture for the small icon too.
  for (WPARAM kind : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
    auto* icon = reinterpret_cast<HICON>(SendMessageW(handle_, WM_GETICON, kind, 0));
    ASSERT_NE(icon, nullptr);
    const auto shown = icon_to_rgba(icon);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, expected->width);
    EXPECT_EQ(shown->rgba, expected->rgba);
  }

  // Erases and paints at once; otherwise the pixel read below could come from before the first
  // paint.
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  HDC dc = GetDC(handle_);
  const COLORREF pixel = GetPixel(dc, 700, 400);
  ReleaseDC(handle_, dc);
  EXPECT_EQ(pixel, RGB(0x3B, 0x4A, 0x2E));
}

TEST_F(MainWindow, AnswersHitTestsWithResizeStripsAsThickAsTheSizingFrame) {
  RECT frame;
  GetWindowRect(handle_, &frame);
  const UINT dpi = GetDpiForWindow(handle_);
  // The sizing border of a normal window is the frame plus the padding. The padding has one
  // metric, which is used for both directions.
  const int across =
      GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  const int down =
      GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  // A strip of one pixel would make its first and last pixel the same and the cases below
  // meaningless.
  ASSERT_GT(across, 1);
  ASSERT_GT(down, 1);
  const LONG middle_x = (frame.left + frame.right) / 2;
  const LONG middle_y = (frame.top + frame.bottom) / 2;
  // Right and bottom of a window rectangle lie one past the last pixel. With a thickness of 8,
  // right - 1 to right - 8 belong to the strip and right - 9 is client.
  const struct {
    LONG x, y;
    LRESULT code;
  } cases[] = {
      {middle_x, middle_y, HTCLIENT},
      {frame.left, middle_y, HTLEFT},
      {frame.left + across - 1, middle_y, HTLEFT},
      {frame.left + across, middle_y, HTCLIENT},
      {frame.right - 1, middle_y, HTRIGHT},
      {frame.right - across, middle_y, HTRIGHT},
      {frame.right - across - 1, middle_y, HTCLIENT},
      {middle_x, frame.top, HTTOP},
      {middle_x, frame.top + down - 1, HTTOP},
      {middle_x, frame.top + down, HTCLIENT},
      {middle_x, frame.bottom - 1, HTBOTTOM},
      {middle_x, frame.bottom - down - 1, HTCLIENT},
      {frame.left, frame.top, HTTOPLEFT},
      {frame.right - 1, frame.top, HTTOPRIGHT},
      {frame.left, frame.bottom - 1, HTBOTTOMLEFT},
      {frame.right - 1, frame.bottom - 1, HTBOTTOMRIGHT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hit_test(handle_, c.x, c.y), c.code) << c.x - frame.left << "," << c.y - frame.top;
}

TEST_F(MainWindow, MaximisedFillsTheWorkAreaWithoutResizeStrips) {
  window_->maximize();
  // Waits until the system itself reports the state, rather than trusting the window's own answer
  // alone.
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) != FALSE; }));
  EXPECT_TRUE(window_->is_maximized());
  const RECT work = work_area_of(handle_);
  RECT client;
  GetClientRect(handle_, &client);
  POINT origin{0, 0};
  ClientToScreen(handle_, &origin);
  // A maximised window can reach beyond the work area by its sizing border. The client area must
  // not, or its edges would be cut off.
  EXPECT_EQ(origin.x, work.left);
  EXPECT_EQ(origin.y, work.top);
  EXPECT_EQ(client.right, work.right - work.left);
  EXPECT_EQ(client.bottom, work.bottom - work.top);
  // Left edge, bottom right corner and top edge: places that give a resize code in the restored
  // window.
  for (POINT edge : {POINT{work.left, (work.top + work.bottom) / 2},
                     POINT{work.right - 1, work.bottom - 1}, POINT{work.left + 3, work.top}})
    EXPECT_EQ(hit_test(handle_, edge.x, edge.y), HTCLIENT) << edge.x << "," << edge.y;

  window_->toggle_maximize();
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) == FALSE; }));
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));
  RECT frame;
  GetWindowRect(handle_, &frame);
  // The strips must be back once the window is restored.
  EXPECT_EQ(hit_test(handle_, frame.left, (frame.top + frame.bottom) / 2), HTLEFT);
}

TEST_F(MainWindow, KeepsItsMinimumSize) {
  window_->set_inner_size({300, 200});
  // The request is raised to the minimum in both directions. The result can be read at once
  // because calls on the main thread are carried out directly.
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{900, 560}));
  window_->set_inner_size({1000, 700});
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1000, 700}));
  // The same limit has to be given to the system, which asks for it when the user resizes with the
  // mouse.
  MINMAXINFO limits{};
  SendMessageW(handle_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 900);
  EXPECT_EQ(limits.ptMinTrackSize.y, 560);
}

TEST_F(MainWindow, ReportsMovesResizesAndTheCloseInOrder) {
  // SetWindowPos on the window's own thread delivers its messages before it returns, so the events
  // are there without pumping.
  SetWindowPos(handle_, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().kind, WindowEventKind::moved);
  EXPECT_EQ(events_.back().position, (PhysicalPosition{40, 30}));
  events_.clear();

  SetWindowPos(handle_, nullptr, 0, 0, 1200, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Exactly one event: a change of size alone must not be reported as a move too.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, WindowEventKind::resized);
  EXPECT_EQ(events_[0].size, (PhysicalSize{1200, 800}));
  events_.clear();

  // The same place again is no move.
  SetWindowPos(handle_, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(events_.empty());

  window_->close();
  EXPECT_FALSE(window_->is_closed()) << "close waits for the message loop";
  ASSERT_TRUE(pump_until([&] { return window_->is_closed(); }));
  // Listeners hear of the request first and of the end second; nothing else may come between.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].kind, WindowEventKind::close_requested);
  EXPECT_EQ(events_[1].kind, WindowEventKind::destroyed);
  EXPECT_FALSE(IsWindow(handle_));
  // A closed window ignores what it is asked.
  window_->maximize();
  window_->set_inner_size({1000, 700});
  // A closed window reports an empty size instead of its last one.
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{0, 0}));
}

TEST_F(MainWindow, OperationsFromAnotherThreadRunOnTheMainThread) {
  // Joining before the check means that the call has returned, so what is still undone was handed
  // to the main thread.
  const auto from_other_thread = [](auto op) {
    std::thread thread(op);
    thread.join();
  };
  from_other_thread([&] { window_->minimize(); });
  // Nothing happened on the calling thread: the main thread does it when it runs its loop.
  EXPECT_FALSE(IsIconic(handle_));
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) != FALSE; }));
  EXPECT_TRUE(window_->is_minimized());

  from_other_thread([&] { window_->unminimize(); });
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) == FALSE; }));
  // Minimising must not have changed the size to come back to.
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));

  // Each state is awaited before the next request, so the window is minimised from the maximised
  // state and has that to return to.
  from_other_thread([&] { window_->maximize(); });
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) != FALSE; }));
  from_other_thread([&] { window_->minimize(); });
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) != FALSE; }));
  // Un-minimising returns to the maximised window it was.
  from_other_thread([&] { window_->unminimize(); });
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) == FALSE; }));
  EXPECT_TRUE(IsZoomed(handle_));
  from_other_thread([&] { window_->unmaximize(); });
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) == FALSE; }));

  // A second window takes the foreground, so that focus() has something to change.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               200, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other; }));
  from_other_thread([&] { window_->focus(); });
  // Unchanged until the main thread pumps, like the minimise request above.
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == handle_; }));
  // Being in front is not enough; the keyboard focus must have arrived as well.
  EXPECT_EQ(GetFocus(), handle_);
  DestroyWindow(other);

  from_other_thread([&] { window_->close(); });
  ASSERT_TRUE(pump_until([&] { return window_->is_closed(); }));
  EXPECT_FALSE(IsWindow(handle_));
}

TEST_F(MainWindow, FullScreenCoversTheMonitorAndComesBack) {
  window_->set_fullscreen(true);
  // No pumping is needed, since the call is made on the main thread.
  EXPECT_TRUE(window_->is_fullscreen());
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(handle_, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT frame;
  GetWindowRect(handle_, &frame);
  // The whole monitor is covered, taskbar included, unlike the maximised window, which keeps to
  // the work area.
  EXPECT_TRUE(EqualRect(&frame, &monitor.rcMonitor));
  EXPECT_EQ(hit_test(handle_, frame.left, frame.top + 100), HTCLIENT);

  window_->set_fullscreen(false);
  EXPECT_FALSE(window_->is_fullscreen());
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));
  GetWindowRect(handle_, &frame);
  // A point 100 pixels down is well past the corner, so the restored strip must answer left and
  // not top left.
  EXPECT_EQ(hit_test(handle_, frame.left, frame.top + 100), HTLEFT);
}

TEST_F(MainWindow, DescribesTheMonitors) {
  const auto monitors = window_->available_monitors();
  ASSERT_FALSE(monitors.empty());
  const auto primary = window_->primary_monitor();
  ASSERT_TRUE(primary);
  // Windows puts the origin of the desktop at the primary monitor's top left corner.
  EXPECT_EQ(primary->position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(primary->size.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(primary->size.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(primary->work_area_position, (PhysicalPosition{work.left, work.top}));
  EXPECT_EQ(primary->work_area_size.width, static_cast<std::uint32_t>(work.right - work.left));
  EXPECT_DOUBLE_EQ(primary->scale_factor, 1.0);
  const auto current = window_->current_monitor();
  ASSERT_TRUE(current);
  // The new window is centred on the primary monitor, so both descriptions must name the same one.
  EXPECT_EQ(current->name, primary->name);
}

TEST_F(MainWindow, DragAndResizeNeedThePrimaryButtonDown) {
  // No button is down: nothing may start, or a modal loop would wait for a release that never
  // comes.
  const auto before = window_->outer_position();
  window_->start_dragging();
  window_->start_resizing(WindowArea::left);
  pump_for(100ms);
  // Neither request may leave a trace, in position or in size, even after the messages have been
  // handled.
  EXPECT_EQ(window_->outer_position(), before);
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));
}

void send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Without the absolute flag the distances are relative. At zero, a move still makes the system
  // report the pointer's current place.
  input.mi.dwFlags = flags;
  input.mi.dx = dx;
  input.mi.dy = dy;
  SendInput(1, &input, sizeof(input));
}

// Presses the primary button at `start`, lets `begin` start the system's loop, then moves the
// pointer by (dx, dy) from another thread, since the loop holds this one, and releases.
template <class Begin>
void press_and_pull(POINT start, LONG dx, LONG dy, Begin begin) {
  SetCursorPos(start.x, start.y);
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  // Injected input arrives with a delay. The system's move loop ends at once if it finds the
  // button up, so the press has to be visible first.
  pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 2s);
  std::thread puller([=] {
    // Gives `begin` time to enter the modal loop before the pointer moves.
    Sleep(200);
    for (int step = 1; step <= 4; ++step) {
      // Four equal steps, the last one exact: a distance of 120 goes 30, 60, 90, 120.
      SetCursorPos(start.x + dx * step / 4, start.y + dy * step / 4);
      send_mouse(MOUSEEVENTF_MOVE);
      Sleep(50);
    }
    send_mouse(MOUSEEVENTF_LEFTUP);
  });
  begin();
  // Covers a `begin` that only posts its request: the modal loop then starts in here. The puller
  // needs about 400 ms, so 800 ms also includes the release.
  pump_for(800ms);
  puller.join();
  pump_for(100ms);
}

TEST_F(MainWindow, DragsAndResizesWithThePressedButton) {
  const auto before = window_->outer_position();
  // The point is 10 pixels below the top edge and far from the sides. The window must follow the
  // pointer by the same distance and keep its size.
  press_and_pull({before.x + 700, before.y + 10}, 120, 60, [&] { window_->start_dragging(); });
  EXPECT_EQ(window_->outer_position(), (PhysicalPosition{before.x + 120, before.y + 60}));
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1500, 950}));

  RECT frame;
  GetWindowRect(handle_, &frame);
  // Two pixels inside the edge is within the right strip, which the next line makes sure of before
  // the pull.
  const POINT edge{frame.right - 2, (frame.top + frame.bottom) / 2};
  ASSERT_EQ(window_->area_at(edge), WindowArea::right);
  // Pulling the right edge 100 pixels to the left takes 1500 down to 1400 and leaves the height
  // alone.
  press_and_pull(edge, -100, 0, [&] { window_->start_resizing(window_->area_at(edge)); });
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1400, 950}));
}

std::vector<HWND> resize_strips_of(HWND window) {
  std::vector<HWND> strips;
  // The strips are found by class among the descendants, as an outside tool would find them, not
  // through the window object.
  for (HWND child : test::children_of(window))
    if (test::class_of(child) == kResizeStripClassName) strips.push_back(child);
  return strips;
}

// A child that covers the whole client area and takes the pointer, as the engine's window does.
HWND cover_client_area(HWND window) {
  // A class name can be registered once per process, so the result is kept in a static and later
  // calls reuse it.
  static const bool registered = [] {
    WNDCLASSEXW cover_class{};
    cover_class.cbSize = sizeof(cover_class);
    cover_class.lpfnWndProc = DefWindowProcW;
    cover_class.hInstance = GetModuleHandleW(nullptr);
    cover_class.lpszClassName = L"KelvoTestCover";
    return RegisterClassExW(&cover_class) != 0;
  }();
  if (!registered) return nullptr;
  RECT client;
  GetClientRect(window, &client);
  // As a child it is destroyed together with the window, so the test does not clean it up.
  return CreateWindowExW(0, L"KelvoTestCover", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                         client.bottom, window, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::wstring class_at(POINT point) {
  return test::class_of(WindowFromPoint(point));
}

// The strips are windows of their own, above content that covers the client area: the pointer
// over an edge reaches a strip, which shows the edge's cursor and resizes when pressed; the rest
// reaches the content. While maximised there are none.
TEST_F(MainWindow, ResizeStripsLieAboveContentThatCoversTheClientArea) {
  HWND cover = cover_client_area(handle_);
  ASSERT_NE(cover, nullptr);
  pump_for(100ms);
  const std::vector<HWND> strips = resize_strips_of(handle_);
  // One strip for each side; the corners are parts of these four.
  ASSERT_EQ(strips.size(), 4u);
  RECT frame;
  GetWindowRect(handle_, &frame);
  // Put on top, as the engine puts its window, it hides the strips until they are raised again
  // (the web view asks for that once its window is in place).
  SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Makes sure that the strip is really hidden, so that the checks below show the effect of
  // raising.
  ASSERT_EQ(class_at({frame.left, (frame.top + frame.bottom) / 2}), L"KelvoTestCover");
  window_->raise_resize_strips();
  const SIZE strip = resize_strip_size(GetDpiForWindow(handle_));
  const LONG middle_x = (frame.left + frame.right) / 2;
  const LONG middle_y = (frame.top + frame.bottom) / 2;
  // The points lie on both sides of each border: the strip's last pixel is strip.cx - 1, and the
  // next one belongs to the content.
  const struct {
    POINT point;
    const wchar_t* owner;
  } cases[] = {
      {{middle_x, middle_y}, L"KelvoTestCover"},
      {{frame.left, middle_y}, kResizeStripClassName},
      {{frame.left + strip.cx - 1, middle_y}, kResizeStripClassName},
      {{frame.left + strip.cx, middle_y}, L"KelvoTestCover"},
      {{frame.right - 1, middle_y}, kResizeStripClassName},
      {{middle_x, frame.top}, kResizeStripClassName},
      {{middle_x, frame.top + strip.cy}, L"KelvoTestCover"},
      {{middle_x, frame.bottom - 1}, kResizeStripClassName},
      {{frame.right - 1, frame.bottom - 1}, kResizeStripClassName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(class_at(c.point), c.owner) << c.point.x - frame.left << "," << c.point.y - frame.top;

  const POINT edge{frame.right - 2, middle_y};
  SetCursorPos(edge.x, edge.y);
  pump_for(100ms);
  // The message the system sends when the pointer moves is sent by hand, so the cursor is set
  // without waiting for real input.
  SendMessageW(WindowFromPoint(edge), WM_SETCURSOR, reinterpret_cast<WPARAM>(WindowFromPoint(edge)),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // Predefined cursors are shared, so loading one again gives the same handle and the two can be
  // compared.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));

  // Pressed on the right edge and pulled 100 pixels to the left: the system's resize, begun by
  // the strip, follows the pointer until the release.
  std::thread puller([=] {
    // The puller starts before the press, because the press is handled inside pump_for, where the
    // resize loop then holds this thread. Its 300 ms let that loop begin.
    Sleep(300);
    for (int step = 1; step <= 4; ++step) {
      SetCursorPos(edge.x - 25 * step, edge.y);
      send_mouse(MOUSEEVENTF_MOVE);
      Sleep(50);
    }
    send_mouse(MOUSEEVENTF_LEFTUP);
  });
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  // The pull ends after about 500 ms, so the release falls well inside this time.
  pump_for(1200ms);
  puller.join();
  pump_for(100ms);
  EXPECT_EQ(window_->inner_size(), (PhysicalSize{1400, 950}));

  window_->maximize();
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) != FALSE; }));
  // The handles collected at the start are used again: the strips are hidden and shown, not
  // destroyed and made anew.
  for (HWND each : strips) EXPECT_FALSE(IsWindowVisible(each));
  window_->unmaximize();
  ASSERT_TRUE(pump_until([&] { return IsZoomed(handle_) == FALSE; }));
  for (HWND each : strips) EXPECT_TRUE(IsWindowVisible(each));
}

TEST(ResizeCursor, EachEdgeAndCornerHasItsShape) {
  // Opposite edges and opposite corners share a shape: top left and bottom right have the same
  // diagonal, the other two corners the other one.
  const struct {
    WindowArea area;
    LPCWSTR cursor;
  } cases[] = {
      {WindowArea::client, IDC_ARROW},          {WindowArea::left, IDC_SIZEWE},
      {WindowArea::right, IDC_SIZEWE},          {WindowArea::top, IDC_SIZENS},
      {WindowArea::bottom, IDC_SIZENS},         {WindowArea::top_left, IDC_SIZENWSE},
      {WindowArea::bottom_right, IDC_SIZENWSE}, {WindowArea::top_right, IDC_SIZENESW},
      {WindowArea::bottom_left, IDC_SIZENESW},
  };
  // The cursors are identifiers of system resources, not text, so comparing the pointers is right.
  for (const auto& c : cases)
    EXPECT_EQ(resize_cursor(c.area), c.cursor) << static_cast<int>(c.area);
}

// Stands in for the web view: records what the window asks of it.
struct ContentLog {
  std::vector<RECT> placed;
  std::vector<bool> visible;
  std::vector<std::string> navigated;
  // The calling thread of each navigation and script, to show that both arrive on the main thread.
  std::vector<DWORD> threads;
  int moves = 0;
  int focus = 0;
  // Kept outside the content because the window owns that one and may have destroyed it by the
  // time the test looks.
  bool closed = false;
};

class RecordingContent final : public Win32WindowContent {
 public:
  explicit RecordingContent(ContentLog& log) : log_(log) {}
  void navigate(const std::string& url) override {
    log_.navigated.push_back(url);
    log_.threads.push_back(GetCurrentThreadId());
  }
  void evaluate_script(const std::string& script) override {
    // Scripts go into the same list as navigations, marked by a prefix, so their order among each
    // other can be checked.
    log_.navigated.push_back("script:" + script);
    log_.threads.push_back(GetCurrentThreadId());
  }
  void place(const RECT& bounds, bool visible) override {
    log_.placed.push_back(bounds);
    log_.visible.push_back(visible);
  }
  void window_moved() override { ++log_.moves; }
  void take_focus() override { ++log_.focus; }
  void close() override { log_.closed = true; }

 private:
  ContentLog& log_;
};

TEST_F(MainWindow, ContentFillsTheClientAreaAndHearsFromTheMainThreadOnly) {
  ContentLog log;
  // Attaching places the content at once, without waiting for a resize.
  window_->attach_content(std::make_unique<RecordingContent>(log));
  ASSERT_EQ(log.placed.size(), 1u);
  EXPECT_EQ(log.placed[0].right, 1500);
  EXPECT_EQ(log.placed[0].bottom, 950);
  EXPECT_TRUE(log.visible[0]);

  window_->set_inner_size({1000, 700});
  EXPECT_EQ(log.placed.back().right, 1000);
  EXPECT_EQ(log.placed.back().bottom, 700);
  window_->set_outer_position({10, 20});
  // At least one: how many times a move is passed on is left open.
  EXPECT_GE(log.moves, 1);

  window_->minimize();
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) != FALSE; }));
  // A minimised window tells its content that it is hidden, so the engine need not draw.
  EXPECT_FALSE(log.visible.back());
  window_->unminimize();
  ASSERT_TRUE(pump_until([&] { return IsIconic(handle_) == FALSE; }));
  EXPECT_TRUE(log.visible.back());

  // The thread is joined before the main thread makes its own request, which fixes the order of
  // the three entries.
  std::thread([&] {
    window_->navigate("http://app.localhost/");
    window_->evaluate_script("hubText(\"x\")");
  }).join();
  // Navigation is always posted, even from the main thread.
  window_->navigate("https://hub.example/");
  // Nothing has been pumped yet, so a direct call would show here.
  EXPECT_TRUE(log.navigated.empty());
  ASSERT_TRUE(pump_until([&] { return log.navigated.size() == 3; }));
  EXPECT_EQ(log.navigated[0], "http://app.localhost/");
  EXPECT_EQ(log.navigated[1], "script:hubText(\"x\")");
  EXPECT_EQ(log.navigated[2], "https://hub.example/");
  for (DWORD thread : log.threads) EXPECT_EQ(thread, GetCurrentThreadId());

  // The focus is taken away first; setting it on a window that already has it would send no
  // message.
  SetFocus(nullptr);
  SetFocus(handle_);
  EXPECT_GE(log.focus, 1);

  window_->close();
  ASSERT_TRUE(pump_until([&] { return window_->is_closed(); }));
  EXPECT_TRUE(log.closed);
}

TEST_F(MainWindow, LastOwnerOnAnotherThreadClosesTheWindowOnTheMainThread) {
  ContentLog log;
  window_->attach_content(std::make_unique<RecordingContent>(log));
  window_->add_listener([](const WindowEvent&) { ADD_FAILURE() << "the object is gone"; });
  // Moving the pointer out of the fixture makes the thread's copy the last one, so the window
  // object is destroyed on that thread.
  std::thread([owner = std::move(window_)]() mutable { owner.reset(); }).join();
  // A window can be destroyed only by the thread that made it, so it must still exist until the
  // main thread pumps.
  EXPECT_TRUE(IsWindow(handle_));
  ASSERT_TRUE(pump_until([&] { return !IsWindow(handle_); }));
  // The content is closed properly even though the object that owned it went away elsewhere.
  EXPECT_TRUE(log.closed);
}

TEST(EventLoop, RunsPostedTasksInOrderAndEndsWithTheQuitStatus) {
  Win32EventLoop loop;
  std::vector<int> order;
  std::thread poster;
  // The function passed to run is called on the main thread. The poster is started from there, so
  // its tasks arrive at a loop that is running.
  const int status = loop.run([&] {
    EXPECT_TRUE(loop.on_main_thread());
    poster = std::thread([&] {
      EXPECT_FALSE(loop.on_main_thread());
      for (int i = 0; i < 100; ++i) loop.post([&order, i] { order.push_back(i); });
      // Posted last, so the hundred tasks before it have run when the loop ends.
      loop.post([&] { loop.quit(7); });
    });
  });
  poster.join();
  EXPECT_EQ(status, 7);
  ASSERT_EQ(order.size(), 100u);
  // Compared one by one: the count alone would not notice tasks that changed places.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  // After the run, tasks are dropped rather than kept for a loop that will not come.
  bool ran = false;
  loop.post([&] { ran = true; });
  pump_for(50ms);
  EXPECT_FALSE(ran);
}

TEST(EventLoop, QuitFromAnotherThreadEndsTheRun) {
  Win32EventLoop loop;
  std::thread stopper;
  // Here quit is called directly on the other thread, not in a posted task, so it has to wake a
  // loop with nothing else to do.
  const int status = loop.run([&] { stopper = std::thread([&] { loop.quit(3); }); });
  stopper.join();
  EXPECT_EQ(status, 3);
}

TEST(EventLoop, TasksRunWhileAModalLoopHasTheThread) {
  Win32EventLoop loop;
  bool ran_inside = false;
  std::thread closer;
  const int status = loop.run([&] {
    // A message box runs its own loop until it is closed; a task posted meanwhile still runs,
    // and closes it.
    closer = std::thread([&] {
      HWND box = nullptr;
      // The box appears a moment after this thread starts, so it is looked for every 10 ms, for
      // about 5 seconds at most.
      for (int i = 0; i < 500 && box == nullptr; ++i) {
        box = FindWindowW(nullptr, L"Modal");
        Sleep(10);
      }
      loop.post([&, box] {
        // Set before the box is told to close, while the message box still holds the thread.
        ran_inside = true;
        // Has the effect of pressing OK, which lets MessageBoxW return.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      });
    });
    MessageBoxW(nullptr, L"waiting", L"Modal", MB_OK);
    // Reached only after the box has closed. If posted tasks waited for the outer loop, the box
    // would stay open and the run would not end.
    loop.quit(0);
  });
  closer.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ran_inside);
}

}  // namespace
}  // namespace kelvo
