#pragma once
// One call of a page into the shell, as both transports hand it to dispatch, and its answer.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
  std::vector<std::pair<std::string, std::string>> headers;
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

// Header lookup without regard to case; null when absent.
const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name);

// JSON text that never throws: ill-formed UTF-8 in strings is replaced.
std::string json_text(const nlohmann::json& value);

}  // namespace kelvo
