/*
 * Runs downloads in a scratch folder, with the test writing the bytes that the engine would. A job
 * gets a download folder and perhaps a chosen file; destination() reserves the place and returns
 * the path to write to, and end() then either gives the bytes their final name or removes what was
 * reserved, and returns the notice to show. The rules for folders and for opening PDFs are checked
 * on their own first.
 */
#include "window/download_job.h"

#include <gtest/gtest.h>

#include <string>

#include "file_text.h"
#include "scratch_folder.h"

namespace kelvo {
namespace {

using testing::read_text;
using testing::write_text;

// Counts direct entries, hidden ones included but not the contents of subfolders, so a private
// folder left behind shows as one more.
long entries(const std::filesystem::path& folder) {
  return std::distance(std::filesystem::directory_iterator(folder), {});
}

TEST(DownloadFolders, TheDesktopsFoldersUnlessTheyNameTheHomeItself) {
  const std::filesystem::path home = "/home/anna";
  // An empty path and a path equal to the home both count as not set, so these two calls give the
  // same folder.
  EXPECT_EQ("/home/anna/Downloads", download_folder_of({home, "", ""}));
  EXPECT_EQ("/home/anna/Downloads", download_folder_of({home, home, ""}));
  EXPECT_EQ("/home/anna/Herunterladen", download_folder_of({home, home / "Herunterladen", ""}));
  // Prints prefer the third path and otherwise follow the download folder's rule: with the
  // documents folder naming the home, the result is Herunterladen, and with both unset it is
  // Downloads.
  EXPECT_EQ("/home/anna/Dokumente", print_folder_of({home, "", home / "Dokumente"}));
  EXPECT_EQ("/home/anna/Herunterladen", print_folder_of({home, home / "Herunterladen", home}));
  EXPECT_EQ("/home/anna/Downloads", print_folder_of({home, "", ""}));
}

TEST(DownloadRules, PdfsOpenOutsideTheWindow) {
  EXPECT_TRUE(is_opened_outside("application/pdf"));
  // Case and parameters do not matter, so "; name=x.pdf" changes nothing.
  EXPECT_TRUE(is_opened_outside("Application/PDF; name=x.pdf"));
  EXPECT_FALSE(is_opened_outside("text/html"));
  EXPECT_FALSE(is_opened_outside("text/csv"));
  EXPECT_FALSE(is_opened_outside(""));
}

// A server may call anything a PDF; what is opened is a PDF by type, saved name and content.
TEST(DownloadRules, OnlyARealPdfIsOpenedWhenDone) {
  testing::ScratchFolder scratch;
  write_text(scratch.path() / "bericht.pdf", "%PDF-1.4\n");
  write_text(scratch.path() / "x.jar", "%PDF-1.4\n");
  EXPECT_TRUE(opens_when_done(scratch.path() / "bericht.pdf", "application/pdf"));
  // Each refusal differs from the accepted case in one point: here the name, in the next line the
  // type.
  EXPECT_FALSE(opens_when_done(scratch.path() / "x.jar", "application/pdf"));
  EXPECT_FALSE(opens_when_done(scratch.path() / "bericht.pdf", "application/octet-stream"));
}

TEST(DownloadJob, AFinishedDownloadTakesAFreeNameAndIsAnnounced) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path() / "Downloads";
  std::filesystem::create_directories(folder);
  // The taken name forces the job onto a numbered one, and the old content later proves that this
  // file was left alone.
  write_text(folder / "umsatz-mai.csv", "alt");
  ShellDownloadJob job(folder, {});
  auto written = job.destination("umsatz-mai.csv");
  ASSERT_TRUE(written.ok()) << written.error().text();
  write_text(*written, "neu");  // what the engine does
  DownloadEnd end = job.end(false, "text/csv");
  EXPECT_EQ("", end.warning);
  EXPECT_FALSE(end.open);
  EXPECT_EQ("Download abgeschlossen", end.notice.title);
  EXPECT_EQ("umsatz-mai (1).csv", end.notice.body);
  EXPECT_EQ("neu", read_text(folder / "umsatz-mai (1).csv"));
  EXPECT_EQ("alt", read_text(folder / "umsatz-mai.csv"));
  EXPECT_EQ(2, entries(folder));  // the private folder went
}

TEST(DownloadJob, AFinishedPdfIsHandedToTheViewer) {
  testing::ScratchFolder scratch;
  ShellDownloadJob job(scratch.path(), {});
  auto written = job.destination("bericht.pdf");
  ASSERT_TRUE(written.ok()) << written.error().text();
  write_text(*written, "%PDF-1.7\n");
  DownloadEnd end = job.end(false, "application/pdf");
  ASSERT_TRUE(end.open);
  // The viewer gets the final name, not the path the bytes were written to.
  EXPECT_EQ(scratch.path() / "bericht.pdf", *end.open);
}

TEST(DownloadJob, AFailedDownloadLeavesNothing) {
  testing::ScratchFolder scratch;
  ShellDownloadJob job(scratch.path(), {});
  auto written = job.destination("archiv.zip");
  ASSERT_TRUE(written.ok()) << written.error().text();
  write_text(*written, "halb");
  // The first argument says whether the download failed; true drops the bytes written so far along
  // with the reserved name.
  DownloadEnd end = job.end(true, "application/zip");
  EXPECT_FALSE(end.open);
  EXPECT_EQ("Download fehlgeschlagen", end.notice.title);
  EXPECT_EQ("archiv.zip konnte nicht geladen werden. Es wurde nichts gespeichert.",
            end.notice.body);
  EXPECT_EQ(0, entries(scratch.path()));
}

// The file the user agreed to replace is replaced only by a complete download.
TEST(DownloadJob, SaveAsReplacesTheChosenFileOnlyOnceComplete) {
  testing::ScratchFolder scratch;
  const auto chosen = scratch.path() / "Ablage" / "liste.csv";
  std::filesystem::create_directories(chosen.parent_path());
  write_text(chosen, "alt");
  {
    ShellDownloadJob job(scratch.path() / "Downloads", chosen);
    auto written = job.destination("vom-server.csv");
    ASSERT_TRUE(written.ok()) << written.error().text();
    // The bytes wait one level below Ablage, next to the chosen file and not in the download
    // folder, so taking the final name stays within one file system.
    EXPECT_EQ(chosen.parent_path(), written->parent_path().parent_path());
    write_text(*written, "halb");
    DownloadEnd end = job.end(true, "text/csv");
    EXPECT_EQ("liste.csv konnte nicht geladen werden. Es wurde nichts gespeichert.",
              end.notice.body);
    EXPECT_EQ("alt", read_text(chosen));
    EXPECT_EQ(1, entries(chosen.parent_path()));
  }
  ShellDownloadJob job(scratch.path() / "Downloads", chosen);
  // The server's name is passed but has no effect once a file was chosen; the notice below says
  // liste.csv.
  auto written = job.destination("vom-server.csv");
  ASSERT_TRUE(written.ok()) << written.error().text();
  write_text(*written, "neu");
  DownloadEnd end = job.end(false, "text/csv");
  EXPECT_EQ("neu", read_text(chosen));
  EXPECT_EQ("liste.csv", end.notice.body);
  // at() throws if the notice has no button, which fails the test instead of reading past the end.
  EXPECT_EQ(chosen, end.notice.buttons.at(0).opens);
  EXPECT_EQ(1, entries(chosen.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "Downloads"));
}

// The window goes while a download runs: the engine cancels it, and what was reserved goes.
TEST(DownloadJob, AJobDroppedBeforeItsEndLeavesNothing) {
  testing::ScratchFolder scratch;
  {
    ShellDownloadJob job(scratch.path(), {});
    auto written = job.destination("archiv.zip");
    ASSERT_TRUE(written.ok()) << written.error().text();
    write_text(*written, "halb");
    // The two entries are the empty file that holds the name and the private folder with the
    // bytes; leaving the block destroys the job, which has to remove both.
    EXPECT_EQ(2, entries(scratch.path()));
  }
  EXPECT_EQ(0, entries(scratch.path()));
}

TEST(DownloadJob, NoPlaceCancelsAndTheEndSaysItFailed) {
  testing::ScratchFolder scratch;
  // A regular file stands where a folder is needed, so no place can be reserved below it; it is
  // also the one entry left at the end.
  write_text(scratch.path() / "datei", "");
  ShellDownloadJob job(scratch.path() / "datei" / "unter", {});
  EXPECT_FALSE(job.destination("a.txt").ok());
  // end() has to work even though destination() reserved nothing.
  DownloadEnd end = job.end(true, "");
  EXPECT_EQ("Download fehlgeschlagen", end.notice.title);
  EXPECT_EQ(1, entries(scratch.path()));
}

}  // namespace
}  // namespace kelvo
