#pragma once
// The TLS library's one-time set-up (its configuration, the algorithms a handshake fetches) costs
// milliseconds of CPU at the first handshake. Done on a thread while the window and the engine
// start, it is no longer part of the start-up sequence's first request.

namespace kelvo {

// Any thread, any number of times; only the first call does the work.
void warm_up_tls();

}  // namespace kelvo
