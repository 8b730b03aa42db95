#pragma once
// Helpers of the Windows tests: the programs beside this test program, started as real
// processes, and temporary folders.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

std::filesystem::path program_folder();
std::filesystem::path helper_program();    // kelvo_win32_helper.exe
std::filesystem::path stand_in_program();  // kelvo_win32_stand_in.exe

struct ProcessRun {
  DWORD exit_code = 0;
  std::chrono::milliseconds elapsed{0};
};

// Starts `program` with `arguments` (quoted as CommandLineToArgvW reads them back) and waits for
// it, dispatching this thread's window messages meanwhile so that windows of this process keep
// answering. None when it could not be started or did not end within `timeout`.
std::optional<ProcessRun> run_process(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_directory = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Waits for a file to appear with some content, dispatching window messages meanwhile.
bool wait_for_content(const std::filesystem::path& path, std::chrono::milliseconds timeout);

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

// A fresh folder in the temporary folder, removed with its content at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvo::test
