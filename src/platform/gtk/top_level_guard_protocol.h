#pragma once
// What the program and its web-process extension agree on. The extension stops a main-frame
// document request to an http(s) address the window does not show before the request leaves,
// and tells the window, whose delegate then decides where the address goes.

namespace kelvo::top_level_guard {

// Initialization data of the extension, a GVariant of this type: the origins the main frame may
// load, each as scheme, serialized host and port (-1: the scheme's default), and the hosts it
// may load under any scheme and port. The program's navigation policy works them out.
inline constexpr const char* kKeptType = "(a(ssi)as)";

// The stopped request is sent here instead; it fails without showing anything.
inline constexpr const char* kStopScheme = "kelvo-stop";
inline constexpr const char* kStopUri = "kelvo-stop://stopped/";

// Extension to window: the stopped address, as a GVariant string.
inline constexpr const char* kStoppedMessage = "kelvo-stopped-navigation";

}  // namespace kelvo::top_level_guard
