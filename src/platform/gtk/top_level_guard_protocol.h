#pragma once
// What the program and its web-process extension agree on. The extension stops a main-frame
// document request to an http(s) origin the window does not show before the request leaves,
// and tells the window, whose navigation handler then decides (and hands the address over).

namespace kelvo::top_level_guard {

// Initialization data of the extension, a GVariant of this type: the origins
// ("https://host:port") and the hosts (any scheme and port) whose documents the main frame may
// load.
inline constexpr const char* kKeptType = "(asas)";

// The stopped request is sent here instead; it fails without showing anything.
inline constexpr const char* kStopScheme = "kelvo-stop";
inline constexpr const char* kStopUri = "kelvo-stop://stopped/";

// Extension to window: the stopped address, as a GVariant string.
inline constexpr const char* kStoppedMessage = "kelvo-stopped-navigation";

}  // namespace kelvo::top_level_guard
