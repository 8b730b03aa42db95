#pragma once
// The web view's downloads: each goes into the user's download folder under a name of its own
// (never over an existing file), a failed one leaves nothing behind, and each is announced when it
// ends. Documents the window should not show in place of the page (PDFs) are downloaded; a PDF by
// name and content is handed to the desktop's viewer. A save the user asks for (the context menu)
// asks where first.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_notifications.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkDownloads {
 public:
  // Main thread. Connects to the view and its context; everything here lives as long as it.
  GtkDownloads(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay, WebFeatures& features,
               Desktop& desktop, std::shared_ptr<DesktopNotifications> notifications);
  ~GtkDownloads();
  GtkDownloads(const GtkDownloads&) = delete;
  GtkDownloads& operator=(const GtkDownloads&) = delete;

  // Asks with a file chooser where `uri` goes, then downloads it there; returns at once.
  void save_as(const std::string& uri);

 private:
  struct Transfer {
    GObjectRef<WebKitDownload> download;
    DownloadPlace place;           // reserved for it, ours to remove when it fails
    std::filesystem::path chosen;  // where the user asked it to go; empty for the download folder
  };

  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload*, GError*, gpointer self);
  static void on_finished(WebKitDownload*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  void end(WebKitDownload* download, bool failed);
  void finish(Transfer& transfer, bool failed);
  void announce(const DownloadNotice& notice);

  WebKitWebView* view_;
  GtkWindow* window_;
  GtkOverlay* overlay_;
  WebFeatures& features_;
  Desktop& desktop_;
  std::shared_ptr<DesktopNotifications> notifications_;
  GObjectRef<WebKitWebContext> context_;
  std::map<WebKitDownload*, Transfer> transfers_;
  // Addresses the user chose a place for, waiting for their download to start.
  std::map<std::string, std::filesystem::path> chosen_places_;
  // Callbacks that come later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The user's download folder: XDG's, else ~/Downloads.
std::filesystem::path download_folder();

}  // namespace kelvo
