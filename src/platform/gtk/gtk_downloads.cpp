/*
 * Carries each download of one web view from its start to its notice. Whether WebKit starts it,
 * on_decide_policy turns a document into it or save_as() requests it, it meets a job in
 * on_download_started, and transfers_ keeps the two together. The job then names the destination,
 * and end() removes the entry, tells the job the result and acts on its answer. chosen_places_
 * hands the user's pick from the chooser to the start of the download, and alive_ guards callbacks
 * that may come after this object is gone.
 */
#include "platform/gtk/gtk_downloads.h"

#include <system_error>

#include "platform/gtk/gtk_notice.h"

namespace kelvo {

// GUri is reference counted; this has to stand before the first GOwned<GUri>.
template <>
struct GFree<GUri> {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

namespace {

// Needs an absolute path. A space becomes %20, and a path GLib refuses gives an empty string.
std::string file_uri(const std::filesystem::path& file) {
  GOwned<char> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

// A download that failed before the server answered has no response, and then the type is empty.
std::string media_type_of(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  return type ? type : "";
}

// The last segment of an address's path, as a name to offer.
std::string name_in(const std::string& uri) {
  // Split while still encoded, unescaped afterwards: the path /files/my%20report.pdf gives
  // my%20report.pdf, then my report.pdf. A path ending in a slash gives an empty name, and a
  // broken escape leaves the segment as it was.
  GOwned<GUri> parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  std::string text = parsed ? g_uri_get_path(parsed.get()) : "";
  auto slash = text.find_last_of('/');
  text = slash == std::string::npos ? text : text.substr(slash + 1);
  GOwned<char> unescaped(g_uri_unescape_string(text.c_str(), nullptr));
  return unescaped ? unescaped.get() : text;
}

}  // namespace

DesktopFolders desktop_folders() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return {g_get_home_dir(), downloads ? downloads : "", documents ? documents : ""};
}

// The context is held by reference, but the view is a plain pointer from which the destructor
// still disconnects, so the view has to outlive this object.
GtkDownloads::GtkDownloads(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                           WebFeatures& features, Desktop& desktop,
                           std::shared_ptr<DesktopNotifications> notifications)
    : view_(view),
      window_(window),
      overlay_(overlay),
      features_(features),
      desktop_(desktop),
      notifications_(std::move(notifications)),
      context_(GObjectRef<WebKitWebContext>::share(webkit_web_view_get_context(view))) {
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  // After the web view's own decision, which refuses what the window does not show.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

GtkDownloads::~GtkDownloads() {
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  for (auto& [download, transfer] : transfers_) {
    // Disconnected before the cancel: its failure signal could otherwise reach end(), which erases
    // from the map this loop walks and shows a notice.
    g_signal_handlers_disconnect_by_data(download, this);
    webkit_download_cancel(download);
  }
  transfers_.clear();  // each job lets go of what it reserved
}

// A top-level document the window would show in place of the page, though it is no page.
gboolean GtkDownloads::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<GtkDownloads*>(data);
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  const char* type_text = webkit_uri_response_get_mime_type(
      webkit_response_policy_decision_get_response(response_decision));
  if (!type_text || !self->features_.opens_outside(type_text)) return FALSE;
  // Turns the response into a download, which then arrives at on_download_started; TRUE tells
  // WebKit the decision is made.
  webkit_policy_decision_download(decision);
  return TRUE;
}

void GtkDownloads::save_as(const std::string& uri) {
  const FeatureLabels& labels = features_.labels();
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      labels.save_dialog_title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE,
      labels.cancel_button.c_str(), GTK_RESPONSE_CANCEL, labels.save_button.c_str(),
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // A folder that is not there yet would leave the chooser in the working folder.
  const std::filesystem::path folder = features_.download_folder(desktop_folders());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  std::string name = name_in(uri);
  if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());

  // Answered later; the window (and this) may be gone by then.
  struct Asked {
    GtkDownloads* self;
    std::weak_ptr<bool> alive;
    std::string uri;
  };
  // The dialog owns the record and deletes it when it goes itself, whichever way it is closed.
  g_object_set_data_full(G_OBJECT(chooser), "kelvo-asked", new Asked{this, alive_, uri},
                         [](gpointer held) { delete static_cast<Asked*>(held); });
  g_signal_connect(
      chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint answer, gpointer) {
        auto* asked = static_cast<Asked*>(g_object_get_data(G_OBJECT(dialog), "kelvo-asked"));
        GOwned<char> chosen(answer == GTK_RESPONSE_ACCEPT
                                ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                : nullptr);
        if (chosen && asked && !asked->alive.expired()) {
          // Recorded before the download is requested, because on_download_started looks the place
          // up by this address.
          asked->self->chosen_places_[asked->uri] = chosen.get();
          GObjectRef<WebKitDownload>::adopt(
              webkit_web_view_download_uri(asked->self->view_, asked->uri.c_str()));
        }
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      nullptr);
  gtk_widget_show(chooser);
}

void GtkDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkDownloads*>(data);
  // The context reports the downloads of all its views; those of other views are left alone.
  if (webkit_download_get_web_view(download) != self->view_) return;
  std::filesystem::path chosen;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri) {
    // A chosen place serves one download: it is removed here, so the next one of the same address
    // starts with an empty path.
    if (auto found = self->chosen_places_.find(uri); found != self->chosen_places_.end()) {
      chosen = found->second;
      self->chosen_places_.erase(found);
    }
  }
  // The entry holds its own reference, so the raw pointer used as key stays valid as long as the
  // entry. It goes in before the signals are connected, since their handlers look the job up by
  // that pointer.
  self->transfers_.emplace(
      download, Transfer{GObjectRef<WebKitDownload>::share(download),
                         self->features_.start_download(desktop_folders(), std::move(chosen))});
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

// The engine's own choice would take the suggested name as it is, and fails (deleting the file
// that is there) when it exists; so it writes a new file where the job says.
gboolean GtkDownloads::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                             gpointer data) {
  auto* self = static_cast<GtkDownloads*>(data);
  auto found = self->transfers_.find(download);
  if (found == self->transfers_.end()) return FALSE;
  auto destination = found->second.job->destination(suggested ? suggested : "");
  // Without a destination the cancel makes WebKit emit the failure signal, which brings the
  // download to end() and clears its entry. TRUE keeps the engine from choosing a place itself.
  if (!destination.ok()) {
    g_warning("download not saved: %s", destination.error().text().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, file_uri(*destination).c_str());
  return TRUE;
}

// The end of a download: "failed" (then also "finished") or "finished" alone; the first one
// ends it.
void GtkDownloads::on_failed(WebKitDownload* download, GError*, gpointer data) {
  static_cast<GtkDownloads*>(data)->end(download, true);
}

void GtkDownloads::on_finished(WebKitDownload* download, gpointer data) {
  static_cast<GtkDownloads*>(data)->end(download, false);
}

void GtkDownloads::end(WebKitDownload* download, bool failed) {
  auto found = transfers_.find(download);
  if (found == transfers_.end()) return;
  g_signal_handlers_disconnect_by_data(download, this);
  // Taken out of the map first; the local keeps download and job alive for the rest of this
  // method.
  Transfer transfer = std::move(found->second);
  transfers_.erase(found);
  DownloadEnd ended = transfer.job->end(failed, media_type_of(transfer.download.get()));
  if (!ended.warning.empty()) g_warning("download not saved: %s", ended.warning.c_str());
  if (ended.open) desktop_.open_externally(file_uri(*ended.open));
  // A button may be pressed long after this returns; announce() drops the press once alive_ has
  // expired, before this pointer is used.
  Desktop* desktop = &desktop_;
  announce(*notifications_, overlay_, ended.notice, features_, alive_,
           [desktop](const Notice::Button& b) {
             if (!b.opens.empty()) desktop->open_externally(file_uri(b.opens));
           });
}

}  // namespace kelvo
