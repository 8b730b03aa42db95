#pragma once
// The test's side of the WebView2 double's control channel: starts a program with the double
// beside it, accepts the double's connection and sends it requests (webview2_double/README.md).

#include <winsock2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::test {

class DoubleDriver {
 public:
  DoubleDriver();
  ~DoubleDriver();
  DoubleDriver(const DoubleDriver&) = delete;
  DoubleDriver& operator=(const DoubleDriver&) = delete;

  // Starts `program` with the control channel, the report file and `environment` set for it.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
             const std::vector<std::pair<std::wstring, std::wstring>>& environment = {});
  // Waits for the double to connect and greet; false when it does not.
  bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // One request and its answer; {"ok": false, "error": ...} when the channel fails.
  nlohmann::json request(const nlohmann::json& request);
  nlohmann::json state();
  // Polls the state until `done` holds; the last state seen.
  std::optional<nlohmann::json> wait_for(
      const std::function<bool(const nlohmann::json&)>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // The program's exit status, once it has ended.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The double's report of live objects and violations, written as the program ended.
  nlohmann::json report() const;
  DWORD process_id() const { return process_id_; }

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  int port_ = 0;
  std::string pending_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  std::filesystem::path report_;
};

}  // namespace kelvo::test
