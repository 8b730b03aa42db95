#pragma once
// The user's answers to a web page's permission requests, per origin, kept in one small JSON file
// in the local data folder: {"https://hub.example": {"geolocation": true}}.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

inline constexpr std::string_view kPermissionFileName = "permissions.json";

class PermissionStore {
 public:
  // Reads the file; an absent, unreadable or invalid one holds no answers.
  explicit PermissionStore(std::filesystem::path file);

  // The remembered answer for `permission` (a name such as "geolocation") and `origin`.
  std::optional<bool> answer(std::string_view origin, std::string_view permission) const;
  // Remembers the answer and writes the file at once.
  Result<void> remember(std::string_view origin, std::string_view permission, bool allowed);

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>> answers_;
};

}  // namespace kelvo
