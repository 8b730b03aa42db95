#pragma once
// The engine's context menu in this window, trimmed by the core's `context_menu_entry` before it
// shows. The engine names each entry in English, in lower camel case ("openLinkInNewWindow",
// "saveLinkAs"); that name says which of the core's items it is. Entries the core removes go,
// submenus included. A "save as" entry stays the engine's own: its save dialog asks where, and
// the download it starts reaches DownloadStarting like any other.

#include <memory>
#include <string_view>

#include "platform/web_features.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo {

// The core's item for the engine's entry of this name.
ContextMenuItem context_menu_item_named(std::wstring_view name);

// Removes from `items`, and from the submenus among them, what the core removes; a submenu left
// empty goes as well.
void trim_context_menu(webview2::ICoreWebView2ContextMenuItemCollection* items,
                       const WebFeatures& features);

// Trims every context menu of `web_view` (main thread). Fails when the engine has no context
// menu event; its menu then stays whole.
HRESULT trim_context_menus_of(webview2::ICoreWebView2* web_view,
                              std::shared_ptr<const WebFeatures> features);

}  // namespace kelvo
