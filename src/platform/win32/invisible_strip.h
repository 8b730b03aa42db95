#pragma once
// An invisible child window that takes the pointer for a part of its parent: the resize strips
// along the window's edges, the title bar's stand-in while a page dialog is open. Layered with
// an alpha of 1: a fully transparent layered window would let the pointer through.

#include <windows.h>

namespace kelvo {

// Registers the strips' class `name` (black, so that the alpha leaves nothing to see); call once
// per class. `style` adds class styles such as CS_DBLCLKS, `cursor` the class cursor or null.
bool register_invisible_strip_class(const wchar_t* name, WNDPROC procedure, UINT style,
                                    HCURSOR cursor);

// A hidden strip of class `name` in `parent`; `owner` reaches the class's procedure in
// WM_NCCREATE's CREATESTRUCT. Null when it could not be made.
HWND create_invisible_strip(HWND parent, const wchar_t* name, void* owner);

// Destroys `strip` after detaching it from its owner, whose procedure must no longer be reached.
void destroy_invisible_strip(HWND strip);

}  // namespace kelvo
