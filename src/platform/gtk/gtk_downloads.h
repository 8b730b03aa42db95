#pragma once
// The web view's downloads, each carried through the core's DownloadJob: WebKit writes where the
// job says, its end is reported to the job, and what the job answers (a file to open, a notice)
// is done. Documents the core would not show in place of the page (PDFs) are downloaded. A save
// the user asks for (the context menu) asks where first, with a file chooser.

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
    std::unique_ptr<DownloadJob> job;
  };

  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload*, GError*, gpointer self);
  static void on_finished(WebKitDownload*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  void end(WebKitDownload* download, bool failed);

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

// The user's folders as XDG's user directories name them.
DesktopFolders desktop_folders();

}  // namespace kelvo
