/*
 * Checks what is decided for an entry of the engine's context menu: it is removed, kept as it is,
 * or turned into a save that asks for the place and carries its own label and address.
 */
#include "window/context_menu_entries.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ContextMenuEntries, NewWindowsAndMediaSavesGoLinksAndImagesAreSavedAsking) {
  FeatureLabels labels;
  labels.save_link_as = "Link speichern unter …";
  labels.save_image_as = "Bild speichern unter …";
  using Change = ContextMenuEntry::Change;
  // The item's number is printed on failure, because the loop covers several entries and the
  // assertion alone would not tell which one was kept.
  for (ContextMenuItem item :
       {ContextMenuItem::open_link_in_new_window, ContextMenuItem::open_image_in_new_window,
        ContextMenuItem::open_frame_in_new_window, ContextMenuItem::open_video_in_new_window,
        ContextMenuItem::open_audio_in_new_window, ContextMenuItem::download_video,
        ContextMenuItem::download_audio})
    EXPECT_EQ(Change::remove, context_menu_entry(item, labels).change) << static_cast<int>(item);
  EXPECT_EQ(Change::keep, context_menu_entry(ContextMenuItem::other, labels).change);

  // The address tells the two saves apart: a linked image has both a link and an image address.
  ContextMenuEntry link = context_menu_entry(ContextMenuItem::download_link, labels);
  EXPECT_EQ(Change::save_as, link.change);
  EXPECT_EQ(ContextMenuEntry::Address::link, link.address);
  EXPECT_EQ("Link speichern unter …", link.label);
  ContextMenuEntry image = context_menu_entry(ContextMenuItem::download_image, labels);
  EXPECT_EQ(Change::save_as, image.change);
  EXPECT_EQ(ContextMenuEntry::Address::image, image.address);
  EXPECT_EQ("Bild speichern unter …", image.label);
}

}  // namespace
}  // namespace kelvo
