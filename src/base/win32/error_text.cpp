#include "base/win32/error_text.h"

#include <windows.h>

#include "base/win32/wide_text.h"

namespace kelvo {

std::optional<std::string> windows_error_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return std::nullopt;
  return to_utf8(text);
}

std::string windows_error_text(unsigned long code) {
  if (auto message = windows_error_message(code)) return *message;
  return "Windows error " + std::to_string(code);
}

}  // namespace kelvo
