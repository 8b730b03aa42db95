#include "window/download_file.h"

#include <gtest/gtest.h>

#include <string>

#include "file_text.h"
#include "scratch_folder.h"

namespace kelvo {
namespace {

using testing::read_text;
using testing::write_text;

TEST(DownloadFileName, OnePlainNameOfTheSuggestion) {
  // Both kinds of slash separate folders under either rule set, and only the last part is kept.
  // Then dots and spaces at the edges go, so "../../.bashrc" becomes "bashrc". Control characters
  // turn into "_", and if nothing is left the name is "download".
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
      // Invisible formatting goes: a right-to-left override would show this one as
      // "rechnung-exe.pdf"; C1 controls and line separators are controls too.
      {"rechnung-\u202Efdp.exe", "rechnung-fdp.exe"},
      {"\u2066a\u2069\u200Bb\u200D\uFEFF\u00ADc\U000E0041.txt", "abc.txt"},
      {"a\u0085b\u2028c.txt", "a_b_c.txt"},
      {"\u202E.bashrc", "bashrc"},
      {"\u202E", "download"},
      // Ill-formed UTF-8 is shown as what it is.
      {"a\xFF"
       "b.txt",
       "a\uFFFDb.txt"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(expected, download_file_name(suggested, FileNameRules::posix)) << suggested;
    EXPECT_EQ(expected, download_file_name(suggested, FileNameRules::windows)) << suggested;
  }
}

// What Windows refuses or turns into a device is never a download's name there; elsewhere the
// same names are ordinary.
TEST(DownloadFileName, WindowsRulesOnlyForWindows) {
  // Windows looks at the part before the first dot, ignoring case and trailing spaces, so "Nul
  // .tar.gz" still means the device. COM and LPT take a single digit, which includes the
  // superscript one, so COM10 is an ordinary name. "aux." loses its dot and still needs the
  // underscore. A colon would name a stream inside the file.
  const struct {
    const char* suggested;
    const char* windows;
    const char* posix;
  } cases[] = {
      {"CON", "_CON", "CON"},
      {"con.txt", "_con.txt", "con.txt"},
      {"Nul .tar.gz", "_Nul .tar.gz", "Nul .tar.gz"},
      {"aux.", "_aux", "aux"},
      {"COM1.log", "_COM1.log", "COM1.log"},
      {"lpt9", "_lpt9", "lpt9"},
      {"COM\u00B9.txt", "_COM\u00B9.txt", "COM\u00B9.txt"},
      {"CONIN$", "_CONIN$", "CONIN$"},
      {"COM10.txt", "COM10.txt", "COM10.txt"},
      {"CONSOLE.txt", "CONSOLE.txt", "CONSOLE.txt"},
      {"bericht:2026.pdf", "bericht_2026.pdf", "bericht:2026.pdf"},
      {"a<b>c\"d|e?f*.txt", "a_b_c_d_e_f_.txt", "a<b>c\"d|e?f*.txt"},
      {"datei.txt:versteckt", "datei.txt_versteckt", "datei.txt:versteckt"},
      {"name. . .", "name", "name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.windows, download_file_name(c.suggested, FileNameRules::windows)) << c.suggested;
    EXPECT_EQ(c.posix, download_file_name(c.suggested, FileNameRules::posix)) << c.suggested;
  }
}

TEST(DownloadFileName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  // The stem is 300 bytes, and ".xlsx" leaves 195 of the 200 for it. That is an odd number, so
  // cutting at the byte limit would split an "ä"; at most 97 whole ones fit, 199 bytes in all.
  for (int i = 0; i < 150; ++i) stem += "ä";  // two bytes each
  std::string name = download_file_name(stem + ".xlsx");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("ä.xlsx")) << name;
}

TEST(NumberedFileName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ("umsatz-mai (1).csv", numbered_file_name("umsatz-mai.csv", 1));
  // Both parts of ".tar.gz" stay together behind the number. A name without a dot gets the number
  // at its end.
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
  write_text(*first, "erste");

  auto second = reserve_download_file(folder, "umsatz-mai.csv");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(folder / "umsatz-mai (1).csv", *second);
  EXPECT_EQ("", read_text(*second));  // a new, empty file
  auto third = reserve_download_file(folder, "umsatz-mai.csv");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(folder / "umsatz-mai (2).csv", *third);
  EXPECT_EQ("erste", read_text(*first));
}

TEST(ReserveDownloadFile, ASymlinkInTheWayIsNotFollowed) {
  testing::ScratchFolder scratch;
  write_text(scratch.path() / "ziel.txt", "bleibt");
  std::filesystem::create_symlink(scratch.path() / "ziel.txt", scratch.path() / "daten.txt");
  std::filesystem::create_symlink(scratch.path() / "fehlt.txt", scratch.path() / "leer.txt");
  auto file = reserve_download_file(scratch.path(), "daten.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(scratch.path() / "daten (1).txt", *file);
  auto dangling = reserve_download_file(scratch.path(), "leer.txt");
  ASSERT_TRUE(dangling.ok());
  EXPECT_EQ(scratch.path() / "leer (1).txt", *dangling);
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "fehlt.txt"));
  EXPECT_EQ("bleibt", read_text(scratch.path() / "ziel.txt"));
}

// Another program (or user) with a hand in the download folder swaps the reserved file for a
// link to a file of the user's while the download runs: the download is written where only
// this program can write, and then takes the name itself, replacing the link.
TEST(DownloadPlace, ALinkSwappedInAfterTheReservationIsReplacedNotFollowed) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path() / "Downloads";
  write_text(scratch.path() / "bashrc", "eigene Einstellungen");
  auto place = reserve_download_place(folder, "archiv.bin");
  ASSERT_TRUE(place.ok()) << place.error().text();
  EXPECT_EQ(folder / "archiv.bin", place->file);
  EXPECT_EQ("", read_text(place->file));
  EXPECT_FALSE(std::filesystem::exists(place->staging));
  EXPECT_EQ(folder, place->staging.parent_path().parent_path());
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(place->staging.parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif

  std::filesystem::remove(place->file);
  std::filesystem::create_symlink(scratch.path() / "bashrc", place->file);
  write_text(place->staging, "heruntergeladen");  // what the engine does
  ASSERT_TRUE(keep_download_file(*place).ok());

  EXPECT_EQ("eigene Einstellungen", read_text(scratch.path() / "bashrc"));
  EXPECT_FALSE(std::filesystem::is_symlink(place->file));
  EXPECT_EQ("heruntergeladen", read_text(place->file));
  // Nothing but the download is left in the folder.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(DownloadPlace, ADroppedDownloadLeavesNothing) {
  testing::ScratchFolder scratch;
  auto place = reserve_download_place(scratch.path(), "archiv.bin");
  ASSERT_TRUE(place.ok()) << place.error().text();
  write_text(place->staging, "halb");
  drop_download_file(*place);
  EXPECT_EQ(0, std::distance(std::filesystem::directory_iterator(scratch.path()), {}));
}

// The desktop picks the program for a file by its name: only a PDF by name and content goes
// to it.
TEST(IsPdfFile, ByNameAndFirstBytes) {
  testing::ScratchFolder scratch;
  const struct {
    const char* name;
    const char* content;
    bool pdf;
  } cases[] = {
      {"bericht.pdf", "%PDF-1.7\n", true},
      {"BERICHT.PDF", "%PDF-1.4", true},
      {"programm.jar", "%PDF-1.4", false},
      {"programm.exe", "%PDF-1.4", false},
      {"bericht.pdf.desktop", "%PDF-1.4", false},
      {"bericht.pdf", "PK\x03\x04", false},
      {"kurz.pdf", "%PDF", false},
      {"leer.pdf", "", false},
  };
  for (const auto& c : cases) {
    write_text(scratch.path() / c.name, c.content);
    EXPECT_EQ(c.pdf, is_pdf_file(scratch.path() / c.name)) << c.name;
  }
  EXPECT_FALSE(is_pdf_file(scratch.path() / "fehlt.pdf"));
}

TEST(ReserveDownloadFile, AFolderThatCannotBeMadeFails) {
  testing::ScratchFolder scratch;
  write_text(scratch.path() / "datei", "");
  auto file = reserve_download_file(scratch.path() / "datei" / "unter", "a.txt");
  EXPECT_FALSE(file.ok());
}

}  // namespace
}  // namespace kelvo
