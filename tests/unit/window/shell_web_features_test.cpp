#include "window/shell_web_features.h"

#include <gtest/gtest.h>

#include <fstream>

#include "scratch_folder.h"

namespace kelvo {
namespace {

constexpr const char* kHub = "https://hub.example.de";
constexpr const char* kHubPage = "https://hub.example.de/berichte?monat=5";

class ShellWebFeaturesTest : public ::testing::Test {
 protected:
  std::filesystem::path store_file() const { return scratch_.path() / "permissions.json"; }
  ShellWebFeatures features() const {
    return ShellWebFeatures("Kelvo Hub", kHub, std::make_shared<PermissionStore>(store_file()));
  }
  testing::ScratchFolder scratch_;
};

TEST_F(ShellWebFeaturesTest, HubMayNotifyAndReadTheClipboardOthersMayNot) {
  auto web = features();
  struct Case {
    PermissionKind kind;
    const char* page;
    PermissionAnswer expected;
  };
  const Case cases[] = {
      {PermissionKind::notifications, kHubPage, PermissionAnswer::allow},
      {PermissionKind::clipboard_read, kHubPage, PermissionAnswer::allow},
      {PermissionKind::geolocation, kHubPage, PermissionAnswer::ask},
      {PermissionKind::camera, kHubPage, PermissionAnswer::ask},
      {PermissionKind::microphone, kHubPage, PermissionAnswer::ask},
      {PermissionKind::camera_and_microphone, kHubPage, PermissionAnswer::ask},
      {PermissionKind::other, kHubPage, PermissionAnswer::deny},
      // Same host, other port or scheme: another origin.
      {PermissionKind::notifications, "https://hub.example.de:8443/", PermissionAnswer::deny},
      {PermissionKind::notifications, "http://hub.example.de/", PermissionAnswer::deny},
      {PermissionKind::geolocation, "https://example.org/", PermissionAnswer::deny},
      {PermissionKind::notifications, "app://localhost/", PermissionAnswer::deny},
      {PermissionKind::notifications, "", PermissionAnswer::deny},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, web.permission(c.kind, {c.page, {}})) << c.page;
  EXPECT_EQ(std::vector<std::string>{kHub}, web.notification_origins());
}

TEST_F(ShellWebFeaturesTest, AnswersAreRememberedPerOriginAcrossRuns) {
  {
    auto web = features();
    web.remember_permission(PermissionKind::geolocation, {kHubPage, {}}, true);
    web.remember_permission(PermissionKind::camera, {kHubPage, {}}, false);
  }
  auto later = features();  // a new run reads the file
  EXPECT_EQ(PermissionAnswer::allow, later.permission(PermissionKind::geolocation, {kHubPage, {}}));
  EXPECT_EQ(PermissionAnswer::deny, later.permission(PermissionKind::camera, {kHubPage, {}}));
  EXPECT_EQ(PermissionAnswer::ask, later.permission(PermissionKind::microphone, {kHubPage, {}}));
}

// The engine names the page, not the frame that asks. A hub page holding a frame of another
// origin may be asking for that frame: no grant, no remembered answer, and what the user answers
// is not kept for the hub. Frames of the hub's own origin change nothing.
TEST_F(ShellWebFeaturesTest, FramesOfOtherOriginsNeverGetTheHubsAnswers) {
  {
    auto web = features();
    web.remember_permission(PermissionKind::geolocation, {kHubPage, {}}, true);
  }
  auto web = features();
  const PermissionRequester own_frames{kHubPage, {kHub, kHub}};
  const PermissionRequester foreign{kHubPage, {kHub, "https://werbung.example"}};
  const PermissionRequester sandboxed{kHubPage, {"null"}};
  EXPECT_EQ(PermissionAnswer::allow, web.permission(PermissionKind::notifications, own_frames));
  EXPECT_EQ(PermissionAnswer::allow, web.permission(PermissionKind::geolocation, own_frames));
  for (const PermissionRequester& page : {foreign, sandboxed}) {
    for (PermissionKind kind :
         {PermissionKind::notifications, PermissionKind::clipboard_read,
          PermissionKind::geolocation, PermissionKind::camera, PermissionKind::microphone})
      EXPECT_EQ(PermissionAnswer::ask, web.permission(kind, page)) << page.frame_origins.back();
    EXPECT_EQ(PermissionAnswer::deny, web.permission(PermissionKind::other, page));
  }
  // Another page with frames is still no hub page.
  EXPECT_EQ(PermissionAnswer::deny,
            web.permission(PermissionKind::notifications, {"https://example.org/", {kHub}}));

  web.remember_permission(PermissionKind::camera, foreign, true);
  web.remember_permission(PermissionKind::geolocation, foreign, false);
  auto later = features();
  EXPECT_EQ(PermissionAnswer::ask, later.permission(PermissionKind::camera, {kHubPage, {}}));
  EXPECT_EQ(PermissionAnswer::allow, later.permission(PermissionKind::geolocation, {kHubPage, {}}));

  EXPECT_EQ(
      "https://hub.example.de (oder ein eingebetteter Inhalt von https://werbung.example) möchte "
      "Ihre Kamera verwenden.",
      web.permission_question(PermissionKind::camera, foreign).text);
  EXPECT_EQ(
      "https://hub.example.de (oder ein eingebetteter Inhalt von https://a.example, null oder "
      "https://b.example) möchte Ihren Standort verwenden.",
      web.permission_question(PermissionKind::geolocation,
                              {kHubPage, {"https://a.example", "null", kHub, "https://b.example"}})
          .text);
}

TEST_F(ShellWebFeaturesTest, QuestionNamesTheOriginInGerman) {
  auto question = features().permission_question(PermissionKind::geolocation, {kHubPage, {}});
  EXPECT_EQ("https://hub.example.de möchte Ihren Standort verwenden.", question.text);
  EXPECT_EQ("Erlauben", question.accept);
  EXPECT_EQ("Blockieren", question.reject);
  EXPECT_FALSE(question.enter_accepts);
}

TEST_F(ShellWebFeaturesTest, ADecisionToAskComesWithItsQuestion) {
  auto web = features();
  PermissionDecision asked = web.decide_permission(PermissionKind::camera, {kHubPage, {}});
  EXPECT_EQ(PermissionAnswer::ask, asked.answer);
  EXPECT_EQ("https://hub.example.de möchte Ihre Kamera verwenden.", asked.question.text);
  PermissionDecision allowed = web.decide_permission(PermissionKind::notifications, {kHubPage, {}});
  EXPECT_EQ(PermissionAnswer::allow, allowed.answer);
  EXPECT_EQ("", allowed.question.text);
}

// A printed page is saved under its title, beside earlier prints rather than over them.
TEST_F(ShellWebFeaturesTest, PrintedPagesGetFreeNames) {
  auto web = features();
  const auto folder = scratch_.path();
  EXPECT_EQ("Quartalsbericht Mai", web.print_file_name(folder, "Quartalsbericht Mai"));
  EXPECT_EQ("Seite", web.print_file_name(folder, ""));
  EXPECT_EQ("Umsatz _ Kosten", web.print_file_name(folder, "Umsatz / Kosten"));
  std::ofstream(folder / "Bericht.pdf") << "erster Druck";
  std::ofstream(folder / "Bericht (1).pdf") << "zweiter Druck";
  std::ofstream(folder / "Notiz.txt") << "kein PDF";
  EXPECT_EQ("Bericht (2)", web.print_file_name(folder, "Bericht"));
  EXPECT_EQ("Notiz", web.print_file_name(folder, "Notiz"));
}

}  // namespace
}  // namespace kelvo
