#pragma once
// While a page dialog (alert, confirm, prompt) is open, WebKit stops the page's script and lays
// its dialog over the whole view, so the title bar drawn in the page neither sees a press nor can
// answer one. For that time an invisible strip over the bar answers for it, laid out as the core
// says: the free part moves the window (a double click maximises or restores it), and the buttons
// minimise, maximise or close the window; closing takes the window manager's path, which asks the
// page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/armed_move.h"
#include "platform/gtk/g_object_ref.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkDialogTitleBar {
 public:
  // Main thread.
  GtkDialogTitleBar(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                    const WebFeatures& features);
  ~GtkDialogTitleBar();
  GtkDialogTitleBar(const GtkDialogTitleBar&) = delete;
  GtkDialogTitleBar& operator=(const GtkDialogTitleBar&) = delete;

 private:
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean on_dialog_shown(gpointer self);
  static void on_dialog_gone(GtkWidget*, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self);
  std::vector<GtkWidget*> view_children() const;
  void forget_dialog();
  void let_go_of_dialog();
  void carry_out(TitleBarPart part);

  WebKitWebView* view_;
  GtkWindow* window_;
  const WebFeatures& features_;
  // Held also by the overlay; ours outlives the window's destruction.
  GObjectRef<GtkWidget> strip_;
  // WebKit's dialog widget while it is shown (not held: its "destroy" lets go of it).
  GtkWidget* dialog_ = nullptr;
  std::vector<GtkWidget*> children_before_dialog_;
  guint dialog_idle_ = 0;
  // The bar's part the primary button went down on, until it comes up.
  TitleBarPart pressed_ = TitleBarPart::none;
  ArmedMove pending_move_;  // armed at a press on the bar's free part
};

}  // namespace kelvo
