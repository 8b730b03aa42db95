// The missing WebView2 runtime or loader: which failures count as either, the loader's failures as
// they really happen, and the task dialog as Wine shows it: found, read, its link followed and its
// OK pressed.

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "https_handler.h"
#include "platform/win32/webview2/runtime_missing.h"
#include "platform/win32/webview2/runtime_missing_dialog.h"
#include "platform/win32/webview2/webview2_loader.h"
#include "test_process.h"
#include "window/engine_notices.h"
#include "window_finder.h"

namespace kelvo::webview2 {
namespace {

using namespace std::chrono_literals;
using Step = StartFailure::Step;

// The same error means different things at different steps, so a row needs both:
// ERROR_FILE_NOT_FOUND counts as a missing loader at load_loader but as a missing runtime at
// create_environment, and ERROR_MOD_NOT_FOUND counts only at load_loader. A loader that is there
// but cannot be used, as with ERROR_BAD_EXE_FORMAT, is not missing.
TEST(RuntimeMissing, AnAbsentLoaderAndAnAbsentRuntimeAreToldApart) {
  const struct {
    StartFailure failure;
    MissingPart missing;
  } cases[] = {
      {{Step::load_loader, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)}, MissingPart::loader},
      {{Step::load_loader, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}, MissingPart::loader},
      {{Step::load_loader, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}, MissingPart::loader},
      {{Step::load_loader, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)}, MissingPart::none},
      {{Step::load_loader, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}, MissingPart::none},
      {{Step::find_export, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)}, MissingPart::none},
      {{Step::create_environment, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}, MissingPart::runtime},
      {{Step::create_environment, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)}, MissingPart::none},
      {{Step::create_environment, E_FAIL}, MissingPart::none},
      {{Step::create_environment, E_ACCESSDENIED}, MissingPart::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(missing_part(c.failure), c.missing)
        << describe(c.failure) << " at step " << static_cast<int>(c.failure.step);
}

TEST(RuntimeMissing, NoticeHasTheErrorTitleAndLinksTheDownloadPage) {
  const auto notice = dialog_notice(kelvo::runtime_missing_notice());
  EXPECT_EQ(notice.title, L"Error");
  EXPECT_EQ(notice.link, "https://developer.microsoft.com/microsoft-edge/webview2/");
  EXPECT_NE(notice.text.find(L"WebView2-Runtime"), std::wstring::npos);
  // The address must stand in the anchor as well as in the link field. The two have to stay equal,
  // since the dialog test below expects this address to reach the browser.
  EXPECT_NE(
      notice.text.find(L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"),
      std::wstring::npos);
}

// The runtime's page would not bring back the program's own file.
TEST(RuntimeMissing, LoaderNoticeAsksForAReinstallationWithoutALink) {
  const auto notice = dialog_notice(kelvo::loader_missing_notice());
  EXPECT_EQ(notice.title, L"Error");
  EXPECT_TRUE(notice.link.empty());
  EXPECT_NE(notice.text.find(L"WebView2Loader.dll fehlt"), std::wstring::npos);
  EXPECT_NE(notice.text.find(L"neu installieren"), std::wstring::npos);
  EXPECT_EQ(notice.text.find(L"<a "), std::wstring::npos);
  EXPECT_EQ(notice.text.find(L"WebView2-Runtime"), std::wstring::npos);
}

// The three stages share one folder and one file name, so their order matters: no file, then a
// file that is no DLL, then a DLL of another kind.
TEST(RuntimeMissing, LoaderFailuresAsTheSystemReportsThem) {
  test::TempFolder folder;
  // Nothing beside the program.
  auto absent = Loader::load(folder.path());
  ASSERT_TRUE(std::holds_alternative<StartFailure>(absent));
  EXPECT_EQ(std::get<StartFailure>(absent).step, Step::load_loader);
  EXPECT_EQ(missing_part(std::get<StartFailure>(absent)), MissingPart::loader)
      << describe(std::get<StartFailure>(absent));

  // Something that is no DLL.
  std::ofstream(folder.path() / kLoaderFileName) << "not a program";
  // The temporary stream has closed at the end of its statement, so the file is complete before it
  // is loaded.
  auto broken = Loader::load(folder.path());
  ASSERT_TRUE(std::holds_alternative<StartFailure>(broken));
  EXPECT_EQ(std::get<StartFailure>(broken).step, Step::load_loader);
  // The step is the same as for the absent file; only the error code tells the two apart.
  EXPECT_EQ(missing_part(std::get<StartFailure>(broken)), MissingPart::none);
  EXPECT_NE(describe(std::get<StartFailure>(broken)).find("WebView2Loader.dll cannot be loaded"),
            std::string::npos);

  // A real DLL without the loader's exports.
  std::filesystem::remove(folder.path() / kLoaderFileName);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // copy_file without options does not overwrite, which is why the text file is removed first. The
  // copy loads, so the failure moves on from load_loader to find_export.
  ASSERT_TRUE(std::filesystem::copy_file(std::filesystem::path(system) / L"version.dll",
                                         folder.path() / kLoaderFileName));
  auto foreign = Loader::load(folder.path());
  ASSERT_TRUE(std::holds_alternative<StartFailure>(foreign));
  EXPECT_EQ(std::get<StartFailure>(foreign).step, Step::find_export);
  EXPECT_EQ(missing_part(std::get<StartFailure>(foreign)), MissingPart::none);
}

// A point of a link control that lies on its link, found the way the control itself decides.
std::optional<POINT> point_on_link(HWND link) {
  // Tries a grid of client points row by row, 2 pixels apart downwards and 4 across: an area 8
  // high is probed at y = 1, 3, 5 and 7. The first hit wins, and an area without a link, or an
  // empty one, gives nullopt.
  RECT area;
  GetClientRect(link, &area);
  for (LONG y = 1; y < area.bottom; y += 2) {
    for (LONG x = 1; x < area.right; x += 4) {
      LHITTESTINFO hit{};
      hit.pt = {x, y};
      if (SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) != FALSE) return hit.pt;
    }
  }
  return std::nullopt;
}

// The dialog call blocks this thread, so a second thread plays the user and must be running before
// the call. Only that thread writes to seen, and this one reads it after the join, so no lock is
// needed. Fatal assertions stand before the thread starts or after the join, because leaving the
// test with a joinable std::thread would end the process.
TEST(RuntimeMissingDialog, ShowsTitleTextAndOneOkButtonAndOpensTheLink) {
  test::StandInBrowser browser;
  ASSERT_TRUE(browser.ok());
  const auto& record = browser.record();

  struct Seen {
    bool found = false;
    std::vector<std::wstring> texts;
    int buttons = 0;
    bool link_clicked = false;
    bool browser_started = false;
  } seen;
  // Taken outside the lambda, where the call would give the user thread's id instead.
  const DWORD dialog_thread = GetCurrentThreadId();
  std::thread user([&] {
    HWND dialog = test::wait_for_window(L"#32770", L"Error", IDOK);
    if (dialog == nullptr) {
      // Whatever the dialog thread shows instead is closed, so the test ends.
      EnumThreadWindows(
          dialog_thread,
          [](HWND window, LPARAM) {
            ADD_FAILURE() << "unexpected window: class "
                          << testing::PrintToString(test::class_of(window)) << ", title "
                          << testing::PrintToString(test::text_of(window));
            // Closing the window lets the blocked call return, so that the join is reached.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
          },
          0);
      return;
    }
    seen.found = true;
    // Found as it is made: its controls come a moment later.
    for (int i = 0; i < 500 && (GetDlgItem(dialog, IDOK) == nullptr || !IsWindowVisible(dialog));
         ++i)
      Sleep(10);
    HWND link = nullptr;
    for (HWND child : test::children_of(dialog)) {
      // Hidden children are left out, so the button count covers only what the user could press.
      if (!IsWindowVisible(child)) continue;
      seen.texts.push_back(test::text_of(child));
      if (test::class_of(child) == L"Button") ++seen.buttons;
      // Window class names do not depend on case, so the comparison ignores it.
      if (_wcsicmp(test::class_of(child).c_str(), WC_LINK) == 0) link = child;
    }
    if (link != nullptr) {
      if (const auto point = point_on_link(link)) {
        // Button down and up at the same client point make a click. They are posted, so the
        // dialog's own thread handles them in this order from its message loop.
        PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point->x, point->y));
        PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(point->x, point->y));
        seen.link_clicked = true;
        // Waited for before OK is pressed, so the dialog is still open while the link is followed.
        seen.browser_started = test::wait_for_content(record, 30s);
      }
    }
    // The user reads it and presses OK.
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // 500 looks 10 ms apart give the dialog about 5 seconds to close. After that WM_CLOSE is the
    // fallback that keeps the join from hanging.
    for (int i = 0; i < 500 && IsWindow(dialog); ++i) Sleep(10);
    if (IsWindow(dialog)) {
      ADD_FAILURE() << "OK did not close the dialog";
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
  });
  const bool shown = show_runtime_missing_dialog(dialog_notice(kelvo::runtime_missing_notice()));
  user.join();

  EXPECT_TRUE(shown);
  ASSERT_TRUE(seen.found) << "no task dialog titled Error";
  EXPECT_EQ(seen.buttons, 1);
  bool has_text = false;
  // Both phrases must stand in the text of one control; once found, the result stays true.
  for (const auto& text : seen.texts)
    has_text = has_text ||
               (text.find(L"Die WebView2-Runtime von Microsoft Edge fehlt") != std::wstring::npos &&
                text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/") !=
                    std::wstring::npos);
  EXPECT_TRUE(has_text);
  ASSERT_TRUE(seen.link_clicked);
  ASSERT_TRUE(seen.browser_started);
  const auto got = test::read_lines(record);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "https://developer.microsoft.com/microsoft-edge/webview2/");
  EXPECT_EQ(FindWindowW(L"#32770", L"Error"), nullptr);
}

}  // namespace
}  // namespace kelvo::webview2
