// A second process for the Windows tests, using the program's own services:
//   claim <app id>                          start as the program does: hand over or claim
//   send <app id> <dwData> <payload>        send a raw WM_COPYDATA to the first instance
//   hold <file> <ready event> <end event>   keep a file open with read and write sharing
//   install-nsis <marker> <installer> [start arguments...]
//   install-msi <marker> <package> <system root>
//   hand-off <marker> <release file> <temp folder> [more arguments...]
//                                           the update's hand-off as the program makes it, with
//                                           this process's own arguments and SYSTEMROOT (taken
//                                           from KELVO_SYSTEM_ROOT when that is set)
// Exit status: 0 after a hand-over or a started installer, 10 as a first instance, the message's
// result after send, and 2 and above on failures.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "instance/instance_channel.h"
#include "platform/hand_over_message.h"
#include "platform/win32/win32_single_instance.h"
#include "updater/installer_start_win32.h"
#include "updater/windows_installer_command.h"

namespace {

using namespace kelvo;

std::vector<std::string> arguments() {
  std::vector<std::string> list;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) list.push_back(to_utf8(argv[i]));
    LocalFree(argv);
  }
  return list;
}

int claim(const std::string& app_id) {
  auto result = claim_instance_win32(app_id, instance_channel(), [](SecondStart) {});
  // As the program's guard does: a later start ends at once with status 0.
  if (result.handed_over) return 0;
  return result.claim ? 10 : 3;
}

int send(const std::string& app_id, const std::string& dw_data, std::string payload) {
  const auto names = single_instance_names(app_id);
  HWND window =
      FindWindowW(to_wide(names.window_class).c_str(), to_wide(names.window_title).c_str());
  if (window == nullptr) return 4;
  COPYDATASTRUCT data{};
  data.dwData = std::stoull(dw_data);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                           10000, &answer))
    return 5;
  return static_cast<int>(answer);
}

int hold(const std::string& file, const std::string& ready, const std::string& end) {
  HANDLE handle = CreateFileW(to_wide(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 6;
  HANDLE ready_event = OpenEventW(EVENT_MODIFY_STATE, FALSE, to_wide(ready).c_str());
  HANDLE end_event = OpenEventW(SYNCHRONIZE, FALSE, to_wide(end).c_str());
  if (ready_event == nullptr || end_event == nullptr) return 7;
  SetEvent(ready_event);
  const DWORD waited = WaitForSingleObject(end_event, 30000);
  CloseHandle(handle);
  return waited == WAIT_OBJECT_0 ? 0 : 8;
}

int install(const InstallerCommand& command, const std::string& marker) {
  // The clean-up must have run before the installer starts: it leaves a mark.
  auto failed = hand_over_to_installer(
      command, [&] { std::ofstream(std::filesystem::path(to_wide(marker))) << "ran"; });
  std::fprintf(stderr, "%s\n", failed.error().text().c_str());
  return 9;
}

int hand_off(const std::string& marker, const std::string& release_file,
             const std::string& temp_folder) {
  std::ifstream in(std::filesystem::path(to_wide(release_file)), std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // A test's system folder; Wine does not let a parent give a child process another SYSTEMROOT.
  wchar_t system_root[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"KELVO_SYSTEM_ROOT", system_root, MAX_PATH);
  if (length > 0 && length < MAX_PATH) SetEnvironmentVariableW(L"SYSTEMROOT", system_root);
  auto steps = current_windows_hand_off(
      "Kelvo Hub", [&] { std::ofstream(std::filesystem::path(to_wide(marker))) << "ran"; });
  if (!steps) return 11;
  steps->temp_parent = std::filesystem::path(to_wide(temp_folder));
  Release release;
  release.version = "0.2.12";
  auto failed = hand_to_windows_installer(bytes, release, *steps);
  std::fprintf(stderr, "%s\n", failed.error().text().c_str());
  return 9;
}

}  // namespace

int main() {
  const auto args = arguments();
  if (args.size() >= 3 && args[1] == "claim") return claim(args[2]);
  if (args.size() == 5 && args[1] == "send") return send(args[2], args[3], args[4]);
  if (args.size() == 5 && args[1] == "hold") return hold(args[2], args[3], args[4]);
  if (args.size() >= 4 && args[1] == "install-nsis") {
    InstallerLaunch launch;
    launch.start_args.assign(args.begin() + 4, args.end());
    return install(nsis_installer_command(args[3], launch), args[2]);
  }
  if (args.size() >= 5 && args[1] == "hand-off") return hand_off(args[2], args[3], args[4]);
  if (args.size() == 5 && args[1] == "install-msi")
    return install(msi_installer_command(args[3], InstallerLaunch{}, args[4]), args[2]);
  std::fprintf(stderr, "unknown use\n");
  return 2;
}
