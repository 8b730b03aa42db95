/*
 * Decides with one switch whether a context menu entry is removed, kept or turned into a save that
 * carries its address kind and the caller's label.
 */
#include "window/context_menu_entries.h"

namespace kelvo {

ContextMenuEntry context_menu_entry(ContextMenuItem item, const FeatureLabels& labels) {
  using Change = ContextMenuEntry::Change;
  using Address = ContextMenuEntry::Address;
  switch (item) {
    case ContextMenuItem::open_link_in_new_window:
    case ContextMenuItem::open_image_in_new_window:
    case ContextMenuItem::open_frame_in_new_window:
    case ContextMenuItem::open_video_in_new_window:
    case ContextMenuItem::open_audio_in_new_window:
    case ContextMenuItem::download_video:
    case ContextMenuItem::download_audio:
      return {Change::remove, Address::link, {}};
    case ContextMenuItem::download_link:
      return {Change::save_as, Address::link, labels.save_link_as};
    case ContextMenuItem::download_image:
      return {Change::save_as, Address::image, labels.save_image_as};
    case ContextMenuItem::other:
      // Leaves the switch for the shared keep result, which a value outside the listed ones
      // reaches too, so an unrecognised entry stays in the menu.
      break;
  }
  return {Change::keep, Address::link, {}};
}

}  // namespace kelvo
