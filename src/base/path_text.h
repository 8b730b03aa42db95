#pragma once
// Paths as UTF-8 text and back, the same on every system (on Windows `string()` would use the
// ANSI code page and can fail on a user's name).

#include <filesystem>
#include <string>

namespace kelvo {

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace kelvo
