#pragma once
// The page's context menu in this window: entries that open anything "in a new window" cannot
// work here (the window opens no second one) and go, as do the engine's own saves of a video or
// an audio; saving a link or an image goes through the downloads, asking where. Editing, copying
// and the history's entries stay.

#include "platform/web_features.h"

namespace kelvo {

ContextMenuEntry context_menu_entry(ContextMenuItem item, const FeatureLabels& labels);

}  // namespace kelvo
