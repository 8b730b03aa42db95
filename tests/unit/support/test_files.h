#pragma once
// A ZIP archive for tests, made with libzip.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "scratch_folder.h"

namespace kelvo::testing {

// The bytes of an archive holding the entries (name, content) in order; empty on failure.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return {};
  for (const auto& [name, content] : entries) {
    zip_file_add(archive, name.c_str(),
                 zip_source_buffer(archive, content.data(), content.size(), 0), ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(archive) != 0) return {};
  return read_text(file);
}

}  // namespace kelvo::testing
