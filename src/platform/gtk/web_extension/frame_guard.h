#pragma once
// WebKit gives every frame `window.webkit.messageHandlers`, and a script message does not say
// which frame sent it, so the window takes the top document as the sender. A frame of another
// origin inside a hub page would then call with the hub's rights: frames must not reach it.

namespace kelvo {

// From now on, every document of a frame other than the main frame starts without
// `window.webkit`, before any of its scripts runs.
void guard_frames_from_native_channel();

}  // namespace kelvo
