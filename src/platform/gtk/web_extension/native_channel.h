#pragma once
// The native channel, carried by the extension. A script message of WebKit's own does not say
// which document sent it, and the view's address is the provisional one during a navigation, while
// the old document still runs: the window cannot tell the sender. Here the main frame's document
// gets `window.webkit.messageHandlers.<name>.postMessage` as a function bound to that document, and
// every message goes to the window together with that document's own address.
//
// Frames get nothing: the program registers no WebKit message handler, so no frame has a way to
// the window at all.

#include <string>

namespace kelvo {

// From now on, every document of a main frame gets the channel (none when `name` is empty),
// and the window hears the origin of every other frame's document, before any of its scripts
// runs.
void open_native_channel(std::string name);

}  // namespace kelvo
