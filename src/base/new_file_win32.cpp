// Files and folders made anew, the Windows way: CreateFileW with CREATE_NEW and CreateDirectoryW
// never open what is already there. They inherit the folder's permissions; the folders this
// program writes to (the user's application data and temporary folders) are the user's own.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/new_file.h"
#include "base/win32/error_text.h"
#include "base/win32/wide_text.h"

namespace kelvo {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

Error os_error(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return Error(std::string(what) + " " + to_utf8(path.wstring()) + ": " + windows_error_text(code));
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// FileRenameInfoEx (Windows 10 1607 and later); mingw-w64 declares it only for a _WIN32_WINNT
// above the Windows 10 value that the program is built for.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The rename with POSIX semantics: it replaces the target even while another program reads it
// with delete sharing (that reader keeps the old content), where a plain rename is refused as
// long as any handle to the target is open. NTFS on Windows 10 1709 and later; elsewhere the
// system refuses the request and the caller falls back to the plain rename.
bool replace_keeping_open_readers(const std::filesystem::path& replacement,
                                  const std::filesystem::path& target) {
  const std::wstring name = target.wstring();
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) +
                                (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));

  const HANDLE opened = CreateFileW(replacement.c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const std::unique_ptr<void, HandleCloser> file(opened);
  return SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error("could not create", path, GetLastError());
  return NewFile(path, reinterpret_cast<std::intptr_t>(file));
}

void NewFile::release() noexcept {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (handle_ == -1)
    return Error("could not write " + to_utf8(path_.wstring()) + ": the file is closed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
    DWORD done = 0;
    if (!WriteFile(as_handle(handle_), bytes.data() + written, piece, &done, nullptr))
      return os_error("could not write", path_, GetLastError());
    if (done == 0) return os_error("could not write", path_, ERROR_DISK_FULL);
    written += done;
  }
  return success();
}

Result<void> NewFile::set_permissions(std::filesystem::perms) {
  return success();
}

Result<void> NewFile::sync_and_close() {
  if (handle_ != -1 && !FlushFileBuffers(as_handle(handle_))) {
    const DWORD code = GetLastError();
    release();
    return os_error("could not sync", path_, code);
  }
  return close();
}

Result<void> NewFile::close() {
  if (handle_ == -1) return success();
  if (!CloseHandle(as_handle(std::exchange(handle_, -1))))
    return os_error("could not write", path_, GetLastError());
  return success();
}

Result<void> move_into_place(const std::filesystem::path& replacement,
                             const std::filesystem::path& target) {
  if (replace_keeping_open_readers(replacement, target)) return success();
  // Write-through: MoveFileExW returns only when the move is on the disk.
  if (!MoveFileExW(replacement.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return os_error("could not replace", target, GetLastError());
  return success();
}

Result<bool> create_new_folder(const std::filesystem::path& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return false;
  return os_error("could not create the folder", path, code);
}

Result<bool> create_new_empty_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
  return os_error("could not create", path, code);
}

}  // namespace kelvo
