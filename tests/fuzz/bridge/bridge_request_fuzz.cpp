// Any endpoint request and any native-channel message is either refused with a text or becomes
// a call whose checked fields hold what the checks promise.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/invoke_call.h"
#include "bridge/request_checks.h"

namespace {

// Fields of the request, separated by newlines: method, URL, then header name/value pairs;
// everything after an empty line is the body.
kelvo::SchemeRequest request_from(std::string_view data) {
  kelvo::SchemeRequest request;
  request.webview_label = "main";
  auto next = [&data](std::string& out) {
    auto end = data.find('\n');
    out = std::string(data.substr(0, end));
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    return !out.empty();
  };
  next(request.method);
  next(request.url);
  std::string name, value;
  while (next(name)) {
    next(value);
    request.headers.emplace_back(name, value);
  }
  request.body.assign(data.begin(), data.end());
  return request;
}

bool header_text(std::string_view text) {
  for (char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  auto checked = kelvo::check_ipc_request(request_from(data));
  if (auto* call = std::get_if<kelvo::InvokeCall>(&checked)) {
    if (!header_text(call->invoke_key) || !header_text(call->caller_url)) std::abort();
  } else {
    const auto& response = std::get<kelvo::SchemeResponse>(checked);
    if (!kelvo::find_header(response.headers, "Access-Control-Allow-Origin")) std::abort();
  }

  auto envelope = kelvo::parse_envelope(data, "https://hub.example.de/", "main");
  if (envelope.ok() && envelope->webview_label != "main") std::abort();
  return 0;
}
