/*
 * Builds the features of one web view in dependency order, passing the earlier parts to the later
 * ones that use them.
 */
#include "platform/gtk/gtk_web_features.h"

namespace kelvo {

// The initialisers after features_ read the member, since the parameter has been moved from.
// notifications_ must exist before downloads_ and permissions_, downloads_ before context_menu_,
// and find_bar_ and printing_ before keys_.
GtkWebFeatures::GtkWebFeatures(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                               std::shared_ptr<WebFeatures> features, Desktop& desktop,
                               GObjectRef<GdkPixbuf> icon)
    : features_(std::move(features)),
      notifications_(DesktopNotifications::create(features_->application_name(), std::move(icon),
                                                  features_->notice_times().service_answer)),
      downloads_(view, window, overlay, *features_, desktop, notifications_),
      permissions_(view, window, overlay, *features_, notifications_),
      find_bar_(view, overlay, *features_),
      printing_(view, window, *features_),
      keys_(view, find_bar_, printing_, *features_),
      context_menu_(view, downloads_, *features_),
      close_guard_(view, window, *features_),
      dialog_title_bar_(view, window, overlay, *features_) {}

}  // namespace kelvo
