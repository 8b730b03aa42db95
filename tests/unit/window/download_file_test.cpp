#include "window/download_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace kelvo {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(DownloadFileName, OnePlainNameOfTheSuggestion) {
  const std::pair<std::string, std::string> cases[] = {
      {"umsatz-mai.csv", "umsatz-mai.csv"},
      {"Bericht März 2026.pdf", "Bericht März 2026.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"ordner\\datei.txt", "datei.txt"},
      {"..", "download"},
      {"", "download"},
      {"  . ", "download"},
      {".versteckt", "versteckt"},
      {"name.", "name"},
      {std::string("zeile\nneu\x7f.txt"), "zeile_neu_.txt"},
  };
  for (const auto& [suggested, expected] : cases)
    EXPECT_EQ(expected, download_file_name(suggested)) << suggested;
}

TEST(DownloadFileName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "ä";  // two bytes each
  std::string name = download_file_name(stem + ".xlsx");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("ä.xlsx")) << name;
}

TEST(NumberedFileName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ("umsatz-mai (1).csv", numbered_file_name("umsatz-mai.csv", 1));
  EXPECT_EQ("archiv (2).tar.gz", numbered_file_name("archiv.tar.gz", 2));
  EXPECT_EQ("LIESMICH (3)", numbered_file_name("LIESMICH", 3));
  EXPECT_EQ("bashrc (1)", numbered_file_name("bashrc", 1));
}

TEST(ReserveDownloadFile, NeverTakesAnExistingFile) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path() / "Downloads";  // made when missing
  auto first = reserve_download_file(folder, "umsatz-mai.csv");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(folder / "umsatz-mai.csv", *first);
  write(*first, "erste");

  auto second = reserve_download_file(folder, "umsatz-mai.csv");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(folder / "umsatz-mai (1).csv", *second);
  EXPECT_EQ("", contents(*second));  // a new, empty file
  auto third = reserve_download_file(folder, "umsatz-mai.csv");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(folder / "umsatz-mai (2).csv", *third);
  EXPECT_EQ("erste", contents(*first));
}

TEST(ReserveDownloadFile, ASymlinkInTheWayIsNotFollowed) {
  testing::ScratchFolder scratch;
  write(scratch.path() / "ziel.txt", "bleibt");
  std::filesystem::create_symlink(scratch.path() / "ziel.txt", scratch.path() / "daten.txt");
  std::filesystem::create_symlink(scratch.path() / "fehlt.txt", scratch.path() / "leer.txt");
  auto file = reserve_download_file(scratch.path(), "daten.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(scratch.path() / "daten (1).txt", *file);
  auto dangling = reserve_download_file(scratch.path(), "leer.txt");
  ASSERT_TRUE(dangling.ok());
  EXPECT_EQ(scratch.path() / "leer (1).txt", *dangling);
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "fehlt.txt"));
  EXPECT_EQ("bleibt", contents(scratch.path() / "ziel.txt"));
}

TEST(ReserveDownloadFile, AFolderThatCannotBeMadeFails) {
  testing::ScratchFolder scratch;
  write(scratch.path() / "datei", "");
  auto file = reserve_download_file(scratch.path() / "datei" / "unter", "a.txt");
  EXPECT_FALSE(file.ok());
}

}  // namespace
}  // namespace kelvo
