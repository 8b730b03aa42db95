#pragma once
// How an answer leaves the shell: as the endpoint's response, or as a script in the page.

#include <string>

#include "bridge/channel_cache.h"
#include "bridge/invoke_call.h"
#include "platform/web_view.h"

namespace kelvo {

SchemeResponse answer_response(const InvokeAnswer& answer);

// The one-line script that answers a native-channel call; large object, array and byte results
// are cached and fetched by the page over the channel command.
std::string answer_script(const InvokeCall& call, InvokeAnswer answer, ChannelCache& cache);

// What a page sees for a message that is no envelope.
std::string bad_envelope_script(const std::string& parse_error);

inline constexpr std::size_t kChannelJsonLimit = 8192;
inline constexpr std::size_t kChannelBytesLimit = 1024;

}  // namespace kelvo
