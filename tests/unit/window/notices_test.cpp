#include "window/notices.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(Notices, DownloadFinishedOffersTheFileAndItsFolder) {
  auto done = download_finished_notice("/home/anna/Downloads/umsatz-mai (1).csv");
  EXPECT_EQ("Download abgeschlossen", done.title);
  EXPECT_EQ("umsatz-mai (1).csv", done.body);
  EXPECT_EQ("Download abgeschlossen: umsatz-mai (1).csv", done.bar_text);
  ASSERT_EQ(2u, done.buttons.size());
  EXPECT_EQ("Öffnen", done.buttons[0].label);
  EXPECT_EQ(NoticeAction::open_file, done.buttons[0].action);
  EXPECT_EQ("/home/anna/Downloads/umsatz-mai (1).csv", done.buttons[0].opens);
  EXPECT_EQ("Ordner öffnen", done.buttons[1].label);
  EXPECT_EQ(NoticeAction::open_folder, done.buttons[1].action);
  EXPECT_EQ("/home/anna/Downloads", done.buttons[1].opens);
}

TEST(Notices, DownloadFailedSaysNothingWasKept) {
  auto failed = download_failed_notice("umsatz-mai.csv");
  EXPECT_EQ("Download fehlgeschlagen", failed.title);
  EXPECT_EQ("umsatz-mai.csv konnte nicht geladen werden. Es wurde nichts gespeichert.",
            failed.body);
  EXPECT_TRUE(failed.buttons.empty());
}

TEST(Notices, APagesNotificationBringsTheWindowForward) {
  auto notice = page_notice("Neue Nachricht", "", "Kelvo Hub");
  EXPECT_EQ("Neue Nachricht", notice.bar_text);  // no colon without a body
  ASSERT_EQ(1u, notice.buttons.size());
  EXPECT_EQ(NoticeAction::show_window, notice.buttons[0].action);
  EXPECT_EQ("Kelvo Hub", notice.buttons[0].label);
  EXPECT_EQ("Neue Nachricht: Bericht fertig",
            page_notice("Neue Nachricht", "Bericht fertig", "Kelvo Hub").bar_text);
}

}  // namespace
}  // namespace kelvo
