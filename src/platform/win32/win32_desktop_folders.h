#pragma once
// The user's folders as Windows names them (its known folders), for the core's download and
// print folders.

#include "platform/web_features.h"

namespace kelvo {

// Empty paths for folders Windows does not name.
DesktopFolders desktop_folders();

}  // namespace kelvo
