#include "platform/gtk/web_extension_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_all(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ino_t inode(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(0, ::stat(file.c_str(), &info));
  return info.st_ino;
}

// The one library file the folder holds, and nothing else left behind.
fs::path only_file(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  EXPECT_EQ(1u, files.size());
  return files.empty() ? fs::path() : files.front();
}

TEST(WebExtensionFolder, WritesTheLibraryOnceAndReusesIt) {
  testing::ScratchFolder scratch;
  auto first = install_web_extension(scratch.path() / "data");
  ASSERT_TRUE(first.ok()) << first.error().text();
  const fs::path file = only_file(*first);
  EXPECT_EQ(".so", file.extension());
  const std::string bytes = read_all(file);
  // A real shared object, not an empty placeholder.
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(
      "\x7f"
      "ELF",
      bytes.substr(0, 4));

  const ino_t written = inode(file);
  auto second = install_web_extension(scratch.path() / "data");
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*first, *second);
  // Rewriting places a new file (a new inode); reuse leaves the one a web process may hold.
  EXPECT_EQ(written, inode(only_file(*second)));
  EXPECT_TRUE(bytes == read_all(file));
}

TEST(WebExtensionFolder, ReplacesAFileWhoseContentDiffers) {
  struct Case {
    const char* name;
    std::string (*damage)(std::string);
  };
  const Case cases[] = {
      {"one byte changed, same size",
       [](std::string b) {
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x5a);
         return b;
       }},
      {"last byte changed, same size",
       [](std::string b) {
         b.back() = static_cast<char>(b.back() ^ 0x01);
         return b;
       }},
      {"cut short", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"longer", [](std::string b) { return b + "x"; }},
      {"empty", [](std::string) { return std::string(); }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    testing::ScratchFolder scratch;
    auto installed = install_web_extension(scratch.path());
    ASSERT_TRUE(installed.ok()) << installed.error().text();
    const fs::path file = only_file(*installed);
    const std::string good = read_all(file);
    write_all(file, one.damage(good));
    ASSERT_FALSE(good == read_all(file));

    auto again = install_web_extension(scratch.path());
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_EQ(*installed, *again);
    // Compared as a whole: a binary dump of the library would bury the message.
    EXPECT_TRUE(good == read_all(only_file(*again))) << "the damaged file was kept";
  }
}

TEST(WebExtensionFolder, RemovesTheFoldersOfOtherBuildsOnly) {
  testing::ScratchFolder scratch;
  const fs::path parent = scratch.path();
  const fs::path earlier = parent / "web-extension-0123456789abcdef";
  fs::create_directories(earlier);
  write_all(earlier / "libkelvo-top-level-guard.so", "an earlier build");
  fs::create_directories(parent / "webkitgtk");
  write_all(parent / "webkitgtk" / "cookies", "kept");
  write_all(parent / "web-extension-notes", "a file, not a build's folder");

  auto installed = install_web_extension(parent);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_TRUE(fs::exists(*installed));
  EXPECT_EQ("kept", read_all(parent / "webkitgtk" / "cookies"));
  EXPECT_EQ("a file, not a build's folder", read_all(parent / "web-extension-notes"));
}

TEST(WebExtensionFolder, AParentThatCannotHoldAFolderIsAnError) {
  testing::ScratchFolder scratch;
  // A plain file where the parent folder should be: not writable, even for root.
  const fs::path blocked = scratch.path() / "blocked";
  write_all(blocked, "not a folder");
  auto result = install_web_extension(blocked / "data");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(std::string::npos, result.error().text().find("cannot create"))
      << result.error().text();
  EXPECT_EQ("not a folder", read_all(blocked));
}

}  // namespace
}  // namespace kelvo
