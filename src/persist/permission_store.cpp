/*
 * Keeps yes/no answers in a map by origin and permission, loaded once by the constructor. remember
 * updates the map and rewrites the whole file from it, so entries skipped while loading vanish
 * from the file at the next write. One mutex guards the map for answer and remember.
 */
#include "persist/permission_store.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/replace_file.h"

namespace kelvo {

PermissionStore::PermissionStore(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // Invalid text gives a discarded value instead of a throw, and that is no object.
  auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return;
  for (const auto& [origin, kinds] : json.items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [kind, allowed] : kinds.items())
      if (allowed.is_boolean()) answers_[origin][kind] = allowed.get<bool>();
  }
}

std::optional<bool> PermissionStore::answer(std::string_view origin,
                                            std::string_view permission) const {
  std::lock_guard lock(mutex_);
  auto kinds = answers_.find(origin);
  if (kinds == answers_.end()) return std::nullopt;
  auto found = kinds->second.find(permission);
  if (found == kinds->second.end()) return std::nullopt;
  return found->second;
}

Result<void> PermissionStore::remember(std::string_view origin, std::string_view permission,
                                       bool allowed) {
  // Held through the write, so the file follows the order of the answers. If the write fails, the
  // answer still holds in memory.
  std::lock_guard lock(mutex_);
  answers_[std::string(origin)][std::string(permission)] = allowed;
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [o, kinds] : answers_)
    for (const auto& [kind, value] : kinds) json[o][kind] = value;
  return replace_file_creating_folder(file_, json.dump(2) + "\n", kOwnerOnly);
}

}  // namespace kelvo
