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
  // Waits for the double of a program that another process started (it inherited the channel,
  // as a program restarted by its installer does) and drives that program from then on.
  bool connect_next(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // One request and its answer; {"ok": false, "error": ...} when the channel fails.
  nlohmann::json request(const nlohmann::json& request);
  nlohmann::json state();
  // Polls the state until `done` holds; the last state seen.
  std::optional<nlohmann::json> wait_for(
      const std::function<bool(const nlohmann::json&)>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // Waits until the program's first page's document has been asked for; that web view's state.
  std::optional<nlohmann::json> wait_for_first_document(
      std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Waits until the program itself has navigated to an address that starts with `prefix`.
  bool wait_for_program_navigation(const std::string& prefix,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // The program's exit status, once it has ended.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The double's report of live objects and violations, written as the program ended.
  nlohmann::json report() const;
  DWORD process_id() const { return process_id_; }

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Accepts a connection and reads its greeting; the greeting's process id, or 0.
  DWORD accept_greeting(std::chrono::milliseconds timeout);

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  int port_ = 0;
  std::string pending_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  std::filesystem::path report_;
};

}  // namespace kelvo::test
