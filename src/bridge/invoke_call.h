#pragma once
// One call of a page into the shell, the same for both transports, and its answer: how a call
// arrives on the native channel (the JSON envelope) and how its answer leaves (the endpoint's
// response, or a script run in the page).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/headers.h"
#include "base/result.h"
#include "platform/scheme.h"

namespace kelvo {

using Bytes = std::vector<std::uint8_t>;
// A command's argument or result: a JSON value, or raw bytes.
using InvokeValue = std::variant<nlohmann::json, Bytes>;

struct InvokeCall {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string caller_url;  // Origin of the request, or the address of the sending document
  InvokeValue body;
  Headers headers;
  std::string invoke_key;
  std::string webview_label;
};

struct InvokeAnswer {
  bool ok = true;
  InvokeValue value;  // an error is always JSON

  static InvokeAnswer success(InvokeValue value) { return {true, std::move(value)}; }
  static InvokeAnswer failure(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// Called at most once, on the main thread.
using InvokeResponder = std::function<void(InvokeAnswer)>;

// JSON text that never throws: ill-formed UTF-8 in strings is replaced.
std::string json_text(const nlohmann::json& value);

// The call a native-channel envelope carries; the caller's address and web view come from the
// channel.
Result<InvokeCall> parse_envelope(std::string_view text, const std::string& sender_url,
                                  const std::string& webview_label);

// The answer as the endpoint's response.
SchemeResponse answer_response(const InvokeAnswer& answer);

// Large results of native-channel calls, kept until the page fetches them once.
class ChannelCache {
 public:
  // Stores the value under a fresh random id and returns the id.
  std::uint32_t put(InvokeValue value);
  // Removes and returns the value; nothing when the id holds none.
  std::optional<InvokeValue> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, InvokeValue> values_;
};

inline constexpr std::size_t kChannelJsonLimit = 8192;
inline constexpr std::size_t kChannelBytesLimit = 1024;

// The one-line script that answers a native-channel call; large object, array and byte results
// are cached and fetched by the page over the channel command.
std::string answer_script(const InvokeCall& call, InvokeAnswer answer, ChannelCache& cache);

// What a page sees for a message that is no envelope.
std::string bad_envelope_script(const std::string& parse_error);

}  // namespace kelvo
