#include "platform/win32/win32_context_menu.h"

#include <array>
#include <utility>

#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_handler.h"

namespace kelvo {
namespace {

using namespace webview2;

struct NamedItem {
  std::wstring_view name;
  ContextMenuItem item;
};

constexpr std::array kNamedItems{
    NamedItem{L"openLinkInNewWindow", ContextMenuItem::open_link_in_new_window},
    NamedItem{L"openImageInNewWindow", ContextMenuItem::open_image_in_new_window},
    NamedItem{L"openFrameInNewWindow", ContextMenuItem::open_frame_in_new_window},
    NamedItem{L"openVideoInNewWindow", ContextMenuItem::open_video_in_new_window},
    NamedItem{L"openAudioInNewWindow", ContextMenuItem::open_audio_in_new_window},
    NamedItem{L"saveLinkAs", ContextMenuItem::download_link},
    NamedItem{L"saveImageAs", ContextMenuItem::download_image},
    NamedItem{L"saveVideoAs", ContextMenuItem::download_video},
    NamedItem{L"saveAudioAs", ContextMenuItem::download_audio},
};

bool removed(ICoreWebView2ContextMenuItem* item, const WebFeatures& features) {
  CoTaskString name;
  if (FAILED(item->get_Name(name.put()))) return false;
  return features.context_menu_entry(context_menu_item_named(name.view())).change ==
         ContextMenuEntry::Change::remove;
}

// True when the submenu `item` had entries and has none left.
bool emptied_submenu(ICoreWebView2ContextMenuItem* item, const WebFeatures& features) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  ComPtr<ICoreWebView2ContextMenuItemCollection> children;
  if (FAILED(item->get_Kind(&kind)) || kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU ||
      FAILED(item->get_Children(children.put())) || !children)
    return false;
  UINT32 before = 0;
  UINT32 after = 0;
  children->get_Count(&before);
  trim_context_menu(children.get(), features);
  children->get_Count(&after);
  return before > 0 && after == 0;
}

}  // namespace

ContextMenuItem context_menu_item_named(std::wstring_view name) {
  for (const auto& named : kNamedItems)
    if (named.name == name) return named.item;
  return ContextMenuItem::other;
}

void trim_context_menu(ICoreWebView2ContextMenuItemCollection* items, const WebFeatures& features) {
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return;
  // From the end, so that removing an entry leaves the indexes still to come as they are.
  for (UINT32 i = count; i-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) continue;
    if (removed(item.get(), features) || emptied_submenu(item.get(), features))
      items->RemoveValueAtIndex(i);
  }
}

HRESULT trim_context_menus_of(ICoreWebView2* web_view,
                              std::shared_ptr<const WebFeatures> features) {
  auto menus = ComPtr(web_view).query<ICoreWebView2_11>();
  if (!menus) return E_NOINTERFACE;
  EventRegistrationToken token;
  return menus->add_ContextMenuRequested(
      make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
          [features = std::move(features)](ICoreWebView2*,
                                           ICoreWebView2ContextMenuRequestedEventArgs* args) {
            ComPtr<ICoreWebView2ContextMenuItemCollection> items;
            if (args != nullptr && SUCCEEDED(args->get_MenuItems(items.put())) && items)
              trim_context_menu(items.get(), *features);
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace kelvo
