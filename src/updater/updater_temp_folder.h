#pragma once
// The fresh folder an update unpacks into: "{product}-{version}-updater-" plus a random suffix,
// created exclusively with mode 0700, removed again unless the hand-off keeps it. A folder kept for
// an installer that runs on after the program has ended is removed by a later start.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

class UpdaterTempFolder {
 public:
  using SuffixSource = std::function<std::string()>;

  // Tries fresh names until one is free; "too many temporary files exist" after many tries.
  static Result<UpdaterTempFolder> create(const std::filesystem::path& parent,
                                          std::string_view product_name, std::string_view version,
                                          const SuffixSource& suffix = random_suffix);
  static std::string random_suffix();

  // Whether `name` has the form of this product's update folders, of any version.
  static bool is_update_folder_name(std::string_view name, std::string_view product_name);
  // Removes the update folders that earlier runs left in `parent`: only real folders of that
  // form, never what a link of that name points to. Returns those that could not be removed
  // entirely (an installer still running from one keeps its file open).
  static std::vector<std::filesystem::path> remove_leftovers(const std::filesystem::path& parent,
                                                             std::string_view product_name);

  UpdaterTempFolder(UpdaterTempFolder&& other) noexcept;
  UpdaterTempFolder& operator=(UpdaterTempFolder&& other) noexcept;
  UpdaterTempFolder(const UpdaterTempFolder&) = delete;
  UpdaterTempFolder& operator=(const UpdaterTempFolder&) = delete;
  ~UpdaterTempFolder();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder on disk when this object ends.
  void keep() { keep_ = true; }

 private:
  explicit UpdaterTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove_now() noexcept;

  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace kelvo
