/*
 * Checks that replace_file swaps the whole content of a file, keeps the old state when it fails,
 * and sets exactly the permissions it is given. Counting the entries of the scratch folder shows
 * whether a helper file was left behind.
 */
#include "base/replace_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/scratch_folder.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int entries_in(const fs::path& folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(ReplaceFile, ReplacesTheWholeContentAndLeavesNothingBeside) {
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "einstellungen.json";
  // The old text is longer than the new one, so leftovers at its end would show.
  std::ofstream(file) << "eine alte, viel längere Fassung des Inhalts";
  ASSERT_TRUE(replace_file(file, std::string_view("neu"), kOwnerOnly).ok());
  EXPECT_EQ(read_text(file), "neu");
  ASSERT_TRUE(replace_file(file, std::string_view(""), kOwnerOnly).ok());
  EXPECT_EQ(read_text(file), "");
  EXPECT_EQ(entries_in(scratch.path()), 1);
}

TEST(ReplaceFile, AFailedReplaceKeepsTheOldFileAndLeavesNothingBeside) {
  testing::ScratchFolder scratch;
  // A folder in the file's place cannot be replaced by a file.
  const auto taken = scratch.path() / "ordner";
  fs::create_directory(taken);
  std::ofstream(taken / "inhalt") << "bleibt";
  EXPECT_FALSE(replace_file(taken, std::string_view("neu"), kOwnerOnly).ok());
  EXPECT_EQ(read_text(taken / "inhalt"), "bleibt");
  // The one entry is the folder itself.
  EXPECT_EQ(entries_in(scratch.path()), 1);

  EXPECT_FALSE(
      replace_file(scratch.path() / "fehlt" / "datei", std::string_view("x"), kOwnerOnly).ok());
  // Two levels are missing here. Unlike replace_file just above, this variant creates them first.
  const auto nested = scratch.path() / "neu" / "tief" / "datei.json";
  ASSERT_TRUE(replace_file_creating_folder(nested, "{}", kReadableByAll).ok());
  EXPECT_EQ(read_text(nested), "{}");
}

#ifndef _WIN32
TEST(ReplaceFile, GivesExactlyThePermissionsAskedForWhateverTheMask) {
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "programm";
  const fs::perms cases[] = {kOwnerOnly, kReadableByAll, static_cast<fs::perms>(0755)};
  // This mask removes all rights of group and others, so a file merely created with 0755 would end
  // up as 0700. The mask applies to the whole process and must be put back, which is why the loop
  // uses EXPECT: an ASSERT would return before that.
  const mode_t before = ::umask(0077);
  for (const auto permissions : cases) {
    EXPECT_TRUE(replace_file(file, std::string_view("x"), permissions).ok());
    EXPECT_EQ(fs::status(file).permissions(), permissions);
  }
  ::umask(before);
}
#endif

}  // namespace
}  // namespace kelvo
