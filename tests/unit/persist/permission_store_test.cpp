#include "persist/permission_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace kelvo {
namespace {

TEST(PermissionStore, KeepsAnswersPerOriginAndKind) {
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "neu" / "permissions.json";  // folder made on write
  {
    PermissionStore store(file);
    EXPECT_EQ(std::nullopt, store.answer("https://a.example", "geolocation"));
    ASSERT_TRUE(store.remember("https://a.example", "geolocation", true).ok());
    ASSERT_TRUE(store.remember("https://a.example", "camera", false).ok());
    ASSERT_TRUE(store.remember("https://b.example", "geolocation", false).ok());
    ASSERT_TRUE(store.remember("https://a.example", "camera", true).ok());  // changed mind
  }
#ifndef _WIN32  // on Windows the file has its folder's permissions
  // The user's answers are nobody else's business: private like the rest of the program's state,
  // also when an older file was readable by all.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  PermissionStore read(file);
  EXPECT_EQ(true, read.answer("https://a.example", "geolocation"));
  EXPECT_EQ(true, read.answer("https://a.example", "camera"));
  EXPECT_EQ(false, read.answer("https://b.example", "geolocation"));
  EXPECT_EQ(std::nullopt, read.answer("https://b.example", "camera"));
}

TEST(PermissionStore, BrokenFilesHoldNoAnswers) {
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "permissions.json";
  for (const char* text : {"", "{", "[]", R"({"https://a.example": "ja"})",
                           R"({"https://a.example": {"geolocation": "ja"}})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    PermissionStore store(file);
    EXPECT_EQ(std::nullopt, store.answer("https://a.example", "geolocation")) << text;
  }
  // A broken file is replaced whole by the next answer.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  PermissionStore store(file);
  ASSERT_TRUE(store.remember("https://a.example", "geolocation", false).ok());
  EXPECT_EQ(false, PermissionStore(file).answer("https://a.example", "geolocation"));
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

}  // namespace
}  // namespace kelvo
