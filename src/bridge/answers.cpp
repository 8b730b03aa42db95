/*
 * Turns a command's answer into what the page can receive. Endpoint calls get an HTTP-like
 * response; native-channel calls get a script that runs one of the call's two callbacks, either
 * with the value written inline or after fetching it from the channel cache.
 */
#include "bridge/answers.h"

#include "base/json_string.h"
#include "bridge/request_checks.h"

namespace kelvo {
namespace {

// The argument is pasted in as JavaScript source, so callers pass JSON text or an expression, not
// raw text.
std::string run_callback(std::uint32_t id, const std::string& argument) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument + ")";
}

// Bytes 1 and 255 give "new Uint8Array([1,255]).buffer". A byte can take four characters, comma
// included.
std::string byte_buffer(const Bytes& bytes) {
  std::string list = "new Uint8Array([";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(bytes[i]);
  }
  return list + "]).buffer";
}

}  // namespace

SchemeResponse answer_response(const InvokeAnswer& answer) {
  SchemeResponse response;
  // Failed commands get 200 too; the page's script picks the callback by the Shell-Response
  // header.
  response.status = 200;
  response.headers.emplace_back("Shell-Response", answer.ok ? "ok" : "error");
  if (const auto* bytes = std::get_if<Bytes>(&answer.value)) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.body = *bytes;
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    std::string text = json_text(std::get<nlohmann::json>(answer.value));
    response.body.assign(text.begin(), text.end());
  }
  add_cross_origin_headers(response);
  return response;
}

std::string answer_script(const InvokeCall& call, InvokeAnswer answer, ChannelCache& cache) {
  // A failed answer must hold JSON, as std::get throws on the other alternative.
  if (!answer.ok)
    return run_callback(call.error, json_text(std::get<nlohmann::json>(answer.value)));

  const auto* json = std::get_if<nlohmann::json>(&answer.value);
  // Strings, numbers, booleans and null go inline whatever their size.
  if (json && !json->is_object() && !json->is_array())
    return run_callback(call.callback, json_text(*json));

  if (json) {
    std::string text = json_text(*json);
    if (text.size() < kChannelJsonLimit) return run_callback(call.callback, text);
  } else {
    const Bytes& bytes = std::get<Bytes>(answer.value);
    if (bytes.size() < kChannelBytesLimit) return run_callback(call.callback, byte_buffer(bytes));
  }

  // Reached at the limit itself: 8191 characters of JSON go inline, 8192 are cached. The pointer
  // json is not used after this move.
  std::uint32_t channel = cache.put(std::move(answer.value));
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
         "{ headers: { 'Shell-Channel-Id': '" +
         std::to_string(channel) +
         "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
         std::to_string(call.callback) + ", response)).catch(console.error)";
}

std::string bad_envelope_script(const std::string& parse_error) {
  return "console.error(" + encode_json_string(parse_error) + ")";
}

}  // namespace kelvo
