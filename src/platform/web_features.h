#pragma once
// The everyday features of a web view that the engine leaves to its host: downloads, permission
// requests, notifications, closing a page that guards unsaved changes, the find bar, printing and
// the context menu. The core decides (names, texts, timings, which origin may do what) and the
// backend carries the decisions out with its engine's and desktop's means.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

enum class PermissionKind {
  notifications,
  clipboard_read,
  geolocation,
  camera,
  microphone,
  camera_and_microphone,
  other,
};

enum class PermissionAnswer { allow, deny, ask };

// Who may be asking for a permission: the page, and the origins of the documents in it (its
// frames) that may be the one asking. WebKitGTK names the page, not the frame that asks, so
// every frame's origin comes along; WebView2 names the content that asks, whose origin is then
// the only one.
struct PermissionRequester {
  std::string page_url;                    // the address of the page's top-level document
  std::vector<std::string> frame_origins;  // serialised; "null" for an opaque origin
};

// A question the user answers with one of two buttons.
struct Question {
  std::string title;
  std::string text;
  std::string accept;  // the button that goes ahead
  std::string reject;  // the button that keeps things as they are
  bool enter_accepts;  // which of the two Enter presses
};

// What a press on the title bar that the shell puts into its pages does.
enum class TitleBarPart { none, drag, minimize, toggle_maximize, close };

// What a press or a release of the primary button on the title bar does, where the window answers
// for the bar itself.
struct TitleBarStep {
  bool arm_move = false;                  // a drag from here may move the window
  TitleBarPart act = TitleBarPart::none;  // minimise, maximise or restore, close
};

// What pressing a notice's button does: open the file, open its folder, or (a click on the
// notice itself, which has no button in the window's own bar) bring the window forward.
enum class NoticeAction { open_file, open_folder, show_window };

// A desktop notification, or the window's own stand-in for it when the desktop has none.
struct Notice {
  std::string title;
  std::string body;
  std::string bar_text;  // what the window's stand-in says
  struct Button {
    NoticeAction action;
    std::string label;
    std::filesystem::path opens;  // what open_file and open_folder open
  };
  std::vector<Button> buttons;
};

struct NoticeTimes {
  std::chrono::seconds shown;  // how long the window's stand-in stays
  // How long the desktop's notification service may take to take a notice; without an answer
  // the window's stand-in shows it.
  std::chrono::milliseconds service_answer;
};

// The user's folders as the desktop names them; empty when it names none.
struct DesktopFolders {
  std::filesystem::path home;
  std::filesystem::path downloads;
  std::filesystem::path documents;
};

// What the backend does once a download ended.
struct DownloadEnd {
  std::string warning;                        // why nothing was kept, for the log; else empty
  std::optional<std::filesystem::path> open;  // handed to the desktop's viewer
  Notice notice;                              // announced
};

// One download, from the engine's question where it goes to its end. Dropped before its end (the
// window goes, the engine cancelled), nothing of it stays.
class DownloadJob {
 public:
  virtual ~DownloadJob() = default;
  // The engine asks where to write, the page suggesting `suggested_name`: a new file, which the
  // engine writes without overwriting. An error: the download is cancelled.
  virtual Result<std::filesystem::path> destination(std::string_view suggested_name) = 0;
  // The first of the engine's failed and finished; `media_type` is the server's.
  virtual DownloadEnd end(bool failed, std::string_view media_type) = 0;
};

// A key the page let pass, in the engine's terms translated: letters in lower case, the arrow
// keys of the keypad as the others.
enum class Key { other, f, g, p, r, f3, f5, escape, enter, left, right };
struct KeyChord {
  Key key = Key::other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};
// How the find bar searches the page.
struct FindRules {
  bool ignore_case;
  bool wrap_around;
  unsigned most_matches;  // counted and highlighted at most
};

// The mouse's extra buttons.
enum class PointerButton { back, forward, other };

enum class BrowserAction {
  none,  // the key is not the window's: it goes on as the engine would pass it
  find,
  find_next,
  find_previous,
  close_find,
  reload,
  reload_bypassing_cache,
  back,
  forward,
  print,
};

// The engine's own context menu entries, by what they do.
enum class ContextMenuItem {
  open_link_in_new_window,
  open_image_in_new_window,
  open_frame_in_new_window,
  open_video_in_new_window,
  open_audio_in_new_window,
  download_link,
  download_image,
  download_video,
  download_audio,
  other,
};

// What becomes of an entry: kept, removed, or replaced by one labelled `label` that saves the
// address the menu was opened on (its link or its image) through the downloads, asking where.
struct ContextMenuEntry {
  enum class Change { keep, remove, save_as } change = Change::keep;
  enum class Address { link, image } address = Address::link;
  std::string label;
};

// What is decided about a permission request: at once, or after asking `question`.
struct PermissionDecision {
  PermissionAnswer answer;
  Question question;  // only for ask
};

// Closing a window whose page may guard unsaved changes: the page is asked first, and a page
// that neither agrees nor asks in time does not keep the window open.
class CloseGuard {
 public:
  virtual ~CloseGuard() = default;
  enum class Request {
    close,     // let this close go through
    ask_page,  // keep the window, ask the page and start waiting for answer_time()
    hold,      // keep the window: the user is reading the page's question
  };
  enum class Then { nothing, close_now, stop_waiting };
  virtual std::chrono::milliseconds answer_time() const = 0;
  // The user or the window manager asks to close.
  virtual Request close_requested() = 0;
  // The page agrees to close; answer: close_now.
  virtual Then page_agreed() = 0;
  virtual Then answer_time_over() = 0;
  // The page asks its beforeunload question: this is what the user is asked.
  virtual Question question_shown() = 0;
  virtual Then question_answered(bool leave) = 0;
};

// Labels of the window's own controls.
struct FeatureLabels {
  std::string find_placeholder;
  std::string find_previous;
  std::string find_next;
  std::string not_found;
  std::string save_link_as;
  std::string save_image_as;
  std::string save_dialog_title;
  std::string save_button;
  std::string cancel_button;
  std::string close_notice;
  // The window's own dialog for a page's alert, confirm and prompt.
  std::string page_dialog_title;
  std::string ok_button;
};

class WebFeatures {
 public:
  virtual ~WebFeatures() = default;

  // The name notifications carry.
  virtual const std::string& application_name() const = 0;
  virtual const FeatureLabels& labels() const = 0;

  // The folder downloads go to, and the one "Print to File" offers.
  virtual std::filesystem::path download_folder(const DesktopFolders& folders) const = 0;
  virtual std::filesystem::path print_folder(const DesktopFolders& folders) const = 0;
  // A download the engine started; `chosen` is where the user asked it to go ("save as"), empty
  // for the download folder under a free name.
  virtual std::unique_ptr<DownloadJob> start_download(const DesktopFolders& folders,
                                                      std::filesystem::path chosen) const = 0;
  // A top-level response of this media type is saved instead of replacing the page (which would
  // leave the window without its title bar).
  virtual bool opens_outside(std::string_view media_type) const = 0;

  virtual BrowserAction browser_action(const KeyChord& chord, bool find_bar_open) const = 0;
  virtual BrowserAction browser_action(PointerButton button) const = 0;
  // A key in the find bar's field.
  virtual BrowserAction find_field_action(const KeyChord& chord) const = 0;
  virtual FindRules find_rules() const = 0;
  virtual ContextMenuEntry context_menu_entry(ContextMenuItem item) const = 0;

  // A page's own notification.
  virtual Notice page_notice(std::string_view title, std::string_view body) const = 0;
  virtual NoticeTimes notice_times() const = 0;

  // The name, without its extension, under which "Print to File" offers to save a page titled
  // `page_title` as a PDF in `folder`: never the name of a PDF that is there already.
  virtual std::string print_file_name(const std::filesystem::path& folder,
                                      std::string_view page_title) const = 0;

  // The page's origin gets its own answers only when no document of another origin may be the
  // one asking; otherwise every request is a question whose answer is not kept.
  virtual PermissionDecision decide_permission(PermissionKind kind,
                                               const PermissionRequester& requester) const = 0;
  // The user's answer to the question; remembered where it may be.
  virtual void remember_permission(PermissionKind kind, const PermissionRequester& requester,
                                   bool allowed) = 0;
  // Origins (serialised) whose notifications are allowed before they ask.
  virtual std::vector<std::string> notification_origins() const = 0;

  // For each window, closing it.
  virtual std::unique_ptr<CloseGuard> close_guard() const = 0;
  // What the user is asked when a page that guards unsaved changes is left, where the window
  // asks for the page itself.
  virtual Question leave_question() const = 0;
  // The title bar the shell puts into its pages, answered by the window itself while a page
  // dialog (alert, confirm, prompt) stops the page's script: how high it is, and what a press at
  // (x, y), in logical pixels from the top left of a window `width` wide, hits on it.
  virtual int title_bar_height() const = 0;
  virtual TitleBarPart title_bar_part(double x, double y, double width) const = 0;
  virtual TitleBarStep title_bar_pressed(TitleBarPart part, bool double_click) const = 0;
  // The button came up over `part` after going down on `pressed`.
  virtual TitleBarStep title_bar_released(TitleBarPart pressed, TitleBarPart part) const = 0;
};

}  // namespace kelvo
