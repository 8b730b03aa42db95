#include "base/win32/wide_text.h"

#include <windows.h>

#include <climits>

#include "base/utf8.h"

namespace kelvo {

std::wstring to_wide(std::string_view utf8) {
  // MultiByteToWideChar would drop some invalid sequences silently; clean them first.
  const std::string clean = utf8_with_replacement(utf8);
  if (clean.empty() || clean.size() > INT_MAX) return {};
  const int length = static_cast<int>(clean.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, clean.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, clean.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf16.size());
  // Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD.
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace kelvo
