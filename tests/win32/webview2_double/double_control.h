#pragma once
// The double's control channel: a line-based JSON protocol over a loopback TCP connection that
// the double opens to the test (KELVO_WEBVIEW2_DOUBLE_CONTROL=127.0.0.1:port). README.md in this
// folder describes it.

#include <string>

namespace kelvo::webview2::fake {

// Connects to `address` ("127.0.0.1:port") and serves the test's requests on a thread of its
// own until the connection ends.
void start_control_channel(const std::string& address);

}  // namespace kelvo::webview2::fake
