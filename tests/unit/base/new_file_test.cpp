/*
 * Checks the building blocks for writing files without touching what is already there: creating a
 * file or folder only under a free name, and moving a finished file over an old one. Each test
 * works in a scratch folder of its own.
 */
#include "base/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/scratch_folder.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  // Binary mode keeps line ends as they are on disk.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NewFile, IsWrittenOnlyUnderAFreeName) {
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "neu.txt";
  auto made = NewFile::create(file);
  ASSERT_TRUE(made.ok()) << made.error().text();
  ASSERT_TRUE(made->write(std::string_view("erste ")).ok());
  ASSERT_TRUE(made->write(std::string_view("Zeile")).ok());
  ASSERT_TRUE(made->sync_and_close().ok());
  EXPECT_EQ(read_text(file), "erste Zeile");

  // A taken name is never opened, and what is there stays.
  auto again = NewFile::create(file);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().text().find("could not create"), std::string::npos);
  EXPECT_EQ(read_text(file), "erste Zeile");
  // The parent folder is missing, and create does not make it.
  EXPECT_FALSE(NewFile::create(scratch.path() / "fehlt" / "x.txt").ok());
}

TEST(NewFile, FoldersAreMadeOnlyUnderAFreeName) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path() / "ordner";
  // There are three outcomes: true for a new folder, false when a file or folder already has the
  // name, and an error when the folder cannot be made, as with a missing parent below.
  EXPECT_EQ(create_new_folder(folder).value(), true);
  EXPECT_EQ(create_new_folder(folder).value(), false);
  // The temporary stream closes at the end of the statement, so the file exists before the next
  // line.
  std::ofstream(scratch.path() / "datei") << "x";
  EXPECT_EQ(create_new_folder(scratch.path() / "datei").value(), false);
  EXPECT_FALSE(create_new_folder(scratch.path() / "fehlt" / "ordner").ok());
}

TEST(NewFile, MovingIntoPlaceReplacesTheOldFileWhole) {
  testing::ScratchFolder scratch;
  const auto target = scratch.path() / "ziel.json";
  std::ofstream(target) << "alt";
  const auto replacement = scratch.path() / "ziel.json.neu";
  std::ofstream(replacement) << "neu";
  ASSERT_TRUE(move_into_place(replacement, target).ok());
  EXPECT_EQ(read_text(target), "neu");
  EXPECT_FALSE(fs::exists(replacement));
  // The source is gone after the first move, so a repeat fails and must leave the target alone.
  EXPECT_FALSE(move_into_place(replacement, target).ok());
  EXPECT_EQ(read_text(target), "neu");
}

}  // namespace
}  // namespace kelvo
