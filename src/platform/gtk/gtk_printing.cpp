/*
 * Opens the print dialog for a web view, whether the program or the page asks for it; both paths
 * meet in run(), which puts the suggested file into the print settings before the dialog opens.
 */
#include "platform/gtk/gtk_printing.h"

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_downloads.h"

namespace kelvo {

GtkPrinting::GtkPrinting(WebKitWebView* view, GtkWindow* window, const WebFeatures& features)
    : view_(view), window_(window), features_(features) {
  g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
}

GtkPrinting::~GtkPrinting() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

void GtkPrinting::print() {
  auto operation = GObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
  run(operation.get());
}

// The page's window.print().
gboolean GtkPrinting::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  static_cast<GtkPrinting*>(data)->run(operation);
  // TRUE keeps WebKit from opening a print dialog of its own as well.
  return TRUE;
}

void GtkPrinting::run(WebKitPrintOperation* operation) {
  auto settings = GObjectRef<GtkPrintSettings>::adopt(gtk_print_settings_new());
  std::filesystem::path folder = features_.print_folder(desktop_folders());
  // With an error code the call does not throw: if the folder cannot be made, the dialog still
  // opens.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // GTK's file printer offers the file the output URI names; left to itself, it offers no name
  // in the program's working folder.
  const char* title = webkit_web_view_get_title(view_);
  // The ending is appended, not exchanged, so a name such as "v1.2" becomes "v1.2.pdf".
  const std::filesystem::path file =
      folder / (features_.print_file_name(folder, title ? title : "") + ".pdf");
  // Null when the path is not absolute, for example; the dialog then opens without a suggested
  // file.
  GOwned<char> file_uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (file_uri) {
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri.get());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  }
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_run_dialog(operation, window_);
}

}  // namespace kelvo
