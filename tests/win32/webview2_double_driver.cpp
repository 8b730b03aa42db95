/*
 * Runs a program under test and talks to its WebView2 double over a loopback TCP socket, one JSON
 * text per line. The constructor opens the listening port, start() passes that port and a report
 * path to the child in environment variables, and connect() or connect_next() accepts the double's
 * socket and checks the process id it greets with. After that request() sends a line and
 * read_line() takes the answer out of pending_; the waiting methods poll state() on top of that.
 */
#include "webview2_double_driver.h"

#include <ws2tcpip.h>

#include <cstdio>

#include "base/win32/wide_text.h"
#include "test_process.h"
#include "updater/windows_installer_command.h"

namespace kelvo::test {
namespace {

// A listener is readable when a connection is waiting, a connected socket also when the other side
// has closed, so the caller still has to check what accept() or recv() returns. Winsock ignores
// the first argument of select().
bool readable(SOCKET socket, std::chrono::milliseconds timeout) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  // 1500 ms becomes 1 second and 500 * 1000 = 500000 microseconds.
  timeval wait{static_cast<long>(timeout.count() / 1000),
               static_cast<long>(timeout.count() % 1000 * 1000)};
  return select(0, &set, nullptr, nullptr, &wait) == 1;
}

}  // namespace

DoubleDriver::DoubleDriver() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  // The address still holds port 0, so the system picks a free port and getsockname() reads it
  // back. If a step fails, port_ stays 0 and start() refuses to run.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(listener_, 1) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  report_ = std::filesystem::path(folder) /
            (L"kelvo-double-report-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L".json");
}

DoubleDriver::~DoubleDriver() {
  if (peer_ != INVALID_SOCKET) closesocket(peer_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (process_ != nullptr) {
    // A program that is still running here has failed its test; it must not outlive it.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }
  std::error_code ignored;
  std::filesystem::remove(report_, ignored);
  WSACleanup();
}

bool DoubleDriver::start(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
  if (port_ == 0) {
    std::fprintf(stderr, "the double's control channel has no port\n");
    return false;
  }
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments)
    command_line += L" " + to_wide(escape_windows_argument(argument));
  // The child inherits this process's variables, set only for the start.
  std::vector<std::pair<std::wstring, std::wstring>> variables = {
      {L"KELVO_WEBVIEW2_DOUBLE_CONTROL", L"127.0.0.1:" + std::to_wstring(port_)},
      {L"KELVO_WEBVIEW2_DOUBLE_REPORT", report_.wstring()}};
  variables.insert(variables.end(), environment.begin(), environment.end());
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  const bool ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &started) != FALSE;
  // Read before the variables are cleared, because those calls may replace the last error.
  const DWORD error = ok ? 0 : GetLastError();
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!ok) {
    std::fprintf(stderr, "%s could not be started: error %lu\n", program.string().c_str(),
                 static_cast<unsigned long>(error));
    return false;
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  process_id_ = started.dwProcessId;
  return true;
}

// The timeout applies twice, once to the connection and once to the greeting. The old peer and its
// unread bytes go first, so a leftover line can't pass for the new double's greeting. Text that is
// no JSON parses to a discarded value, for which contains() is false, and gives 0.
DWORD DoubleDriver::accept_greeting(std::chrono::milliseconds timeout) {
  if (peer_ != INVALID_SOCKET) closesocket(peer_);
  peer_ = INVALID_SOCKET;
  pending_.clear();
  if (!readable(listener_, timeout)) return 0;
  peer_ = accept(listener_, nullptr, nullptr);
  if (peer_ == INVALID_SOCKET) return 0;
  const auto hello = read_line(timeout);
  if (!hello) return 0;
  const auto greeting = nlohmann::json::parse(*hello, nullptr, false);
  return greeting.contains("hello") ? greeting["hello"].value("pid", DWORD{0}) : 0;
}

bool DoubleDriver::connect(std::chrono::milliseconds timeout) {
  const DWORD pid = accept_greeting(timeout);
  return pid != 0 && pid == process_id_;
}

bool DoubleDriver::connect_next(std::chrono::milliseconds timeout) {
  const DWORD pid = accept_greeting(timeout);
  if (pid == 0 || pid == process_id_) return false;
  // Opened before the old handle is closed, so a failure here leaves process_ and process_id_ on
  // the earlier program. The rights cover what wait_exit() and the destructor do: wait, read the
  // status, terminate.
  HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  if (process_ != nullptr) CloseHandle(process_);
  process_ = process;
  process_id_ = pid;
  return true;
}

// One recv() may bring part of a line or several, so bytes gather in pending_ and each call cuts
// off one line: from "a\nb" it returns "a" and keeps "b". The deadline is fixed at entry, so a
// further wait gets only the time left.
std::optional<std::string> DoubleDriver::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(peer_, left)) return std::nullopt;
    char buffer[65536];
    const int n = recv(peer_, buffer, sizeof(buffer), 0);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

nlohmann::json DoubleDriver::request(const nlohmann::json& request) {
  // dump() escapes line breaks inside strings, so the one added here is the only one and ends the
  // message.
  const std::string line = request.dump() + "\n";
  if (peer_ == INVALID_SOCKET ||
      send(peer_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
    return {{"ok", false}, {"error", "the control channel is closed"}};
  const auto answer = read_line(std::chrono::seconds(30));
  if (!answer) return {{"ok", false}, {"error", "no answer from the double"}};
  return nlohmann::json::parse(*answer, nullptr, false);
}

nlohmann::json DoubleDriver::state() {
  auto answer = request({{"op", "state"}});
  return answer.value("ok", false) ? answer["state"] : nlohmann::json();
}

std::optional<nlohmann::json> DoubleDriver::wait_for(
    const std::function<bool(const nlohmann::json&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto current = state();
    if (!current.is_null() && done(current)) return current;
    // Tested after `done`, so the state is looked at once even with a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    Sleep(50);
  }
}

std::optional<nlohmann::json> DoubleDriver::wait_for_first_document(
    std::chrono::milliseconds timeout) {
  auto ready = wait_for(
      [](const nlohmann::json& state) {
        // The order matters: an element is indexed only after its array is known not to be empty.
        return !state["web_views"].empty() && !state["web_views"][0]["navigations"].empty() &&
               !state["web_views"][0]["navigations"][0]["document_response"].is_null();
      },
      timeout);
  if (!ready) return std::nullopt;
  return (*ready)["web_views"][0];
}

bool DoubleDriver::wait_for_program_navigation(const std::string& prefix,
                                               std::chrono::milliseconds timeout) {
  return wait_for(
             [&](const nlohmann::json& state) {
               // Takes the first web view without a check, so one must exist before this is
               // called, as it does after wait_for_first_document().
               for (const auto& navigation : state["web_views"][0]["navigations"])
                 if (navigation["by"] == "program" &&
                     navigation["uri"].get<std::string>().rfind(prefix, 0) == 0)
                   return true;
               return false;
             },
             timeout)
      .has_value();
}

// A timeout leaves the process running and its handle open, so the call can be repeated.
std::optional<DWORD> DoubleDriver::wait_exit(std::chrono::milliseconds timeout) {
  if (process_ == nullptr ||
      WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  return status;
}

nlohmann::json DoubleDriver::report() const {
  return nlohmann::json::parse(read_file(report_), nullptr, false);
}

}  // namespace kelvo::test
