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

  // A new empty file in `folder` for a download the page suggested `suggested_name` for; never a
  // file that exists already. The download is written into it.
  virtual Result<std::filesystem::path> reserve_download(const std::filesystem::path& folder,
                                                         std::string_view suggested_name) const = 0;
  // A top-level response of this media type is saved and handed to the desktop's viewer instead
  // of replacing the page (which would leave the window without its title bar).
  virtual bool opens_outside(std::string_view media_type) const = 0;
  virtual DownloadNotice download_finished(const std::filesystem::path& file) const = 0;
  virtual DownloadNotice download_failed(std::string_view file_name) const = 0;

  // The name, without its extension, under which "Print to File" offers to save a page titled
  // `page_title` as a PDF in `folder`: never the name of a PDF that is there already.
  virtual std::string print_file_name(const std::filesystem::path& folder,
                                      std::string_view page_title) const = 0;

  // `page_url`: the address of the top-level document that asks.
  virtual PermissionAnswer permission(PermissionKind kind, std::string_view page_url) const = 0;
  virtual Question permission_question(PermissionKind kind, std::string_view page_url) const = 0;
  virtual void remember_permission(PermissionKind kind, std::string_view page_url,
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
