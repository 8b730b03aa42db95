#pragma once
// The single-instance claim on Linux: a unique GApplication on the session bus, plus a method
// on the same connection that carries a later start's command line and working directory.

#include "platform/single_instance.h"

namespace kelvo {

// Without a session bus, or with an identifier the bus cannot take, the start goes on as a
// first instance without a claim and says nothing. A later start calls the channel's interface
// and waits for the first instance as long as the channel says. Every claim lets itself be taken
// over (the bus name allows replacement); TakeOver replaces the owner in one step of the bus.
InstanceClaimResult claim_gtk_single_instance(const std::string& app_id, InstanceClaimMode mode,
                                              const InstanceChannel& channel,
                                              SecondStartReceiver receiver);

}  // namespace kelvo
