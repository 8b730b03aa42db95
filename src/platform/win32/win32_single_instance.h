#pragma once
// One running instance per user on Windows: a named mutex claims the application identifier,
// and a hidden window of the first instance receives later starts' command lines as
// WM_COPYDATA.

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/hand_over_message.h"
#include "platform/single_instance.h"

namespace kelvo {

// Main thread, before any window exists. A later start sends its command line to the first
// instance (or finds none within about a second) and reports handed_over; ending the process
// with status 0 is then the caller's step. A first start gets the claim, whose hand-over window
// is served by the main thread's message loop.
// The channel gives how long a later start waits for the first to take its command line.
InstanceClaimResult claim_instance_win32(const std::string& app_id, const InstanceChannel& channel,
                                         SecondStartReceiver receiver);

// This process's command line (program path first) and working directory, as sent.
HandOver this_process_hand_over();

// Searches for the first instance's hand-over window (40 looks, 25 ms apart), lets its process
// take the foreground and sends the payload, waiting at most `wait` for it to be taken. False
// when no window was found.
bool send_hand_over(const SingleInstanceNames& names, const HandOver& hand_over,
                    std::chrono::milliseconds wait);

}  // namespace kelvo
