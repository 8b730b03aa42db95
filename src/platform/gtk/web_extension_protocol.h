#pragma once
// What the program and its web-process extension agree on. The extension stops a main-frame
// document request to an http(s) address the window does not show before the request leaves,
// and tells the window, whose delegate then decides where the address goes. It also carries the
// native channel: a main-frame document's messages reach the window together with that
// document's own address. And it names the origin of every frame's document, for the window to
// judge permission requests by the documents that may have made them.

namespace kelvo::extension_protocol {

// Initialization data of the extension, a GVariant of this type: the native channel's name
// (empty: no channel); the origins the main frame may load, each as scheme, serialized host and
// port (-1: the scheme's default); and the hosts it may load under any scheme and port. The
// program's navigation policy works the origins and hosts out.
inline constexpr const char* kInitType = "(sa(ssi)as)";

// The stopped request is sent here instead; it fails without showing anything.
inline constexpr const char* kStopScheme = "kelvo-stop";
inline constexpr const char* kStopUri = "kelvo-stop://stopped/";

// Extension to window: the stopped address, as a GVariant string.
inline constexpr const char* kStoppedMessage = "kelvo-stopped-navigation";

// Extension to window: a message of the native channel, as "(ss)": the address of the document
// that posted it, then the text.
inline constexpr const char* kScriptMessage = "kelvo-script-message";
inline constexpr const char* kScriptMessageType = "(ss)";

// Extension to window: a frame of the main frame's page has a new document, of this origin
// (serialised, "null" when opaque), as a GVariant string. Every document of a page that may ask
// for a permission is named so before its script runs.
inline constexpr const char* kFrameOriginMessage = "kelvo-frame-origin";

}  // namespace kelvo::extension_protocol
