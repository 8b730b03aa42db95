#pragma once
// The everyday features of a web view that the engine leaves to its host: downloads, permission
// requests, notifications, closing a page that guards unsaved changes, the find bar, printing and
// the context menu. The core decides (names, texts, timings, which origin may do what) and the
// backend carries the decisions out with its engine's and desktop's means.

#include <chrono>
#include <filesystem>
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

// Who may be asking for a permission. The engine names the page, not the frame that asks, so
// the origins of the page's other documents (its frames) come along: any of them may be the one
// asking.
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
};

// What a press on the title bar that the shell puts into its pages does.
enum class TitleBarPart { none, drag, minimize, toggle_maximize, close };

enum class NoticeAction { open_file, open_folder };

// A desktop notification (or its stand-in in the window) about a finished or failed download.
struct DownloadNotice {
  std::string title;
  std::string body;
  std::filesystem::path file;  // what the actions open
  struct Button {
    NoticeAction action;
    std::string label;
  };
  std::vector<Button> buttons;
};

// Where a download goes: `file`, a new empty file reserved under a free name, and `staging`, the
// not yet existing file in a fresh private folder beside it that the engine writes. Only the
// program can put anything there, so the engine never writes through a link planted under the
// reserved name; the finished file then takes that name's place (keep_download).
struct DownloadPlace {
  std::filesystem::path file;
  std::filesystem::path staging;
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
};

class WebFeatures {
 public:
  virtual ~WebFeatures() = default;

  // The name notifications carry.
  virtual const std::string& application_name() const = 0;
  virtual const FeatureLabels& labels() const = 0;

  // The place in `folder` for a download the page suggested `suggested_name` for; its file is
  // new, never one that exists already. The engine writes `staging`, without overwriting.
  virtual Result<DownloadPlace> reserve_download(const std::filesystem::path& folder,
                                                 std::string_view suggested_name) const = 0;
  // The written download takes the reserved name (whatever is there now, a link included, is
  // replaced, never followed); the private folder goes.
  virtual Result<void> keep_download(const DownloadPlace& place) const = 0;
  // After a failure: nothing of the download stays.
  virtual void drop_download(const DownloadPlace& place) const = 0;
  // A top-level response of this media type is saved instead of replacing the page (which would
  // leave the window without its title bar).
  virtual bool opens_outside(std::string_view media_type) const = 0;
  // Whether the saved download is handed to the desktop's viewer: only a PDF by its server's
  // type, its saved name and its first bytes. The desktop picks its handler by the name, so
  // anything else could start a program; it is only announced.
  virtual bool opens_when_done(const std::filesystem::path& file,
                               std::string_view media_type) const = 0;
  virtual DownloadNotice download_finished(const std::filesystem::path& file) const = 0;
  virtual DownloadNotice download_failed(std::string_view file_name) const = 0;

  // The name, without its extension, under which "Print to File" offers to save a page titled
  // `page_title` as a PDF in `folder`: never the name of a PDF that is there already.
  virtual std::string print_file_name(const std::filesystem::path& folder,
                                      std::string_view page_title) const = 0;

  // The page's origin gets its own answers only when no document of another origin may be the
  // one asking; otherwise every request is a question whose answer is not kept.
  virtual PermissionAnswer permission(PermissionKind kind,
                                      const PermissionRequester& requester) const = 0;
  virtual Question permission_question(PermissionKind kind,
                                       const PermissionRequester& requester) const = 0;
  virtual void remember_permission(PermissionKind kind, const PermissionRequester& requester,
                                   bool allowed) = 0;
  // Origins (serialised) whose notifications are allowed before they ask.
  virtual std::vector<std::string> notification_origins() const = 0;

  // Asked when a page with a beforeunload guard is about to be closed or left.
  virtual Question leave_question() const = 0;
  // How long a page may take to answer a close before the window closes without it.
  virtual std::chrono::milliseconds close_answer_time() const = 0;
  // The title bar the shell puts into its pages, answered by the window itself while a page
  // dialog (alert, confirm, prompt) stops the page's script: how high it is, and what a press at
  // (x, y), in logical pixels from the top left of a window `width` wide, hits on it.
  virtual int title_bar_height() const = 0;
  virtual TitleBarPart title_bar_part(double x, double y, double width) const = 0;
  // How long the window's own stand-in for a notification stays.
  virtual std::chrono::seconds notice_time() const = 0;
};

}  // namespace kelvo
