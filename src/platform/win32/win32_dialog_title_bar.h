#pragma once
// While a page dialog (alert, confirm, prompt, a page's leave question) is open, the engine stops
// the page's script, so the title bar drawn in the page neither sees a press nor can answer one.
// For that time a strip of its own over the bar answers for it, laid out as the core says: the
// free part moves the window (a double click maximises or restores it), and the buttons minimise,
// maximise or close the window. It lies above the engine's window and beneath the resize strips,
// which keep the window's top edge. It is nearly transparent, so the page's bar shows through.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/web_features.h"

namespace kelvo {

inline constexpr wchar_t kDialogTitleBarClassName[] = L"KelvoHubDialogTitleBar";

class Win32DialogTitleBar {
 public:
  // What the strip has the window do; closing takes the window's own close path.
  struct Window {
    std::function<void()> minimize;
    std::function<void()> toggle_maximize;
    std::function<void()> close;
    std::function<void()> start_dragging;  // the system's move, while the primary button is down
    std::function<void()> raise_resize_strips;
  };

  // Main thread. Creates the strip, hidden, as a child of `parent`.
  Win32DialogTitleBar(HWND parent, std::shared_ptr<WebFeatures> features, Window window);
  ~Win32DialogTitleBar();
  Win32DialogTitleBar(const Win32DialogTitleBar&) = delete;
  Win32DialogTitleBar& operator=(const Win32DialogTitleBar&) = delete;

  // The client area the page fills, in client coordinates.
  void place(const RECT& client);
  // Shown while a page dialog is open.
  void show(bool shown);

 private:
  static LRESULT CALLBACK strip_proc(HWND strip, UINT message, WPARAM wparam, LPARAM lparam);
  TitleBarPart part_at(LPARAM client_point) const;
  void carry_out(TitleBarPart part);
  void lay_out();

  HWND parent_;
  std::shared_ptr<WebFeatures> features_;
  Window window_;
  HWND strip_ = nullptr;
  RECT client_{};
  bool shown_ = false;
  // The bar's part the primary button went down on, until it comes up.
  TitleBarPart pressed_ = TitleBarPart::none;
  // Where a press on the bar's free part armed a move (screen coordinates), until the move
  // starts or the press comes up.
  std::optional<POINT> move_from_;
};

}  // namespace kelvo
