#include "platform/gtk/gtk_context_menu.h"

namespace kelvo {
namespace {

ContextMenuItem item_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return ContextMenuItem::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return ContextMenuItem::open_image_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return ContextMenuItem::open_frame_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      return ContextMenuItem::open_video_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return ContextMenuItem::open_audio_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return ContextMenuItem::download_link;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return ContextMenuItem::download_image;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      return ContextMenuItem::download_video;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return ContextMenuItem::download_audio;
    default:
      return ContextMenuItem::other;
  }
}

}  // namespace

GtkContextMenu::GtkContextMenu(WebKitWebView* view, GtkDownloads& downloads,
                               const WebFeatures& features)
    : view_(view),
      downloads_(downloads),
      features_(features),
      save_as_(GObjectRef<GSimpleAction>::adopt(
          g_simple_action_new("kelvo-save-as", G_VARIANT_TYPE_STRING))) {
  g_signal_connect(save_as_.get(), "activate", G_CALLBACK(on_save_as), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
}

GtkContextMenu::~GtkContextMenu() {
  g_signal_handlers_disconnect_by_data(view_, this);
  // The action is reference counted and may outlive this object, so its handler, which carries a
  // raw pointer to this, has to be disconnected as well.
  g_signal_handlers_disconnect_by_data(save_as_.get(), this);
}

gboolean GtkContextMenu::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                         WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<GtkContextMenu*>(data);
  // Walked from the end, so removing an entry leaves the positions still to come as they are.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const ContextMenuEntry entry = self->features_.context_menu_entry(
        item_of(webkit_context_menu_item_get_stock_action(item)));
    if (entry.change == ContextMenuEntry::Change::keep) continue;
    const char* uri = entry.change != ContextMenuEntry::Change::save_as ? nullptr
                      : entry.address == ContextMenuEntry::Address::link
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : webkit_hit_test_result_get_image_uri(hit);
    webkit_context_menu_remove(menu, item);
    if (!uri) continue;
    webkit_context_menu_insert(
        menu,
        webkit_context_menu_item_new_from_gaction(G_ACTION(self->save_as_.get()),
                                                  entry.label.c_str(), g_variant_new_string(uri)),
        static_cast<gint>(i));
  }
  return FALSE;
}

void GtkContextMenu::on_save_as(GSimpleAction*, GVariant* uri, gpointer data) {
  auto* self = static_cast<GtkContextMenu*>(data);
  if (uri) self->downloads_.save_as(g_variant_get_string(uri, nullptr));
}

}  // namespace kelvo
