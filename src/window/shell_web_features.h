#pragma once
// The program's answers for the everyday web features (platform/web_features.h): German texts,
// downloads under free names, PDFs to the desktop's viewer, notifications and clipboard reading
// for the hub, a question for everything else the hub asks and a refusal for other origins, the
// user's answers remembered per origin. A hub page holding frames of other origins gets a
// question for every request, since any of them may be asking, and its answers are not kept.

#include <memory>
#include <string>

#include "persist/permission_store.h"
#include "platform/web_features.h"
#include "window/navigation_policy.h"

namespace kelvo {

class ShellWebFeatures final : public WebFeatures {
 public:
  // `permissions` may be null: then nothing is remembered past this run's questions.
  ShellWebFeatures(std::string application_name, std::string_view hub_url,
                   std::shared_ptr<PermissionStore> permissions);

  const std::string& application_name() const override { return application_name_; }
  const FeatureLabels& labels() const override { return labels_; }

  std::filesystem::path download_folder(const DesktopFolders& folders) const override;
  std::filesystem::path print_folder(const DesktopFolders& folders) const override;
  std::unique_ptr<DownloadJob> start_download(const DesktopFolders& folders,
                                              std::filesystem::path chosen) const override;
  bool opens_outside(std::string_view media_type) const override;

  BrowserAction browser_action(const KeyChord& chord, bool find_bar_open) const override;
  BrowserAction browser_action(PointerButton button) const override;
  BrowserAction find_field_action(const KeyChord& chord) const override;
  FindRules find_rules() const override;
  ContextMenuEntry context_menu_entry(ContextMenuItem item) const override;

  Notice page_notice(std::string_view title, std::string_view body) const override;
  NoticeTimes notice_times() const override;

  std::string print_file_name(const std::filesystem::path& folder,
                              std::string_view page_title) const override;

  PermissionDecision decide_permission(PermissionKind kind,
                                       const PermissionRequester& requester) const override;
  // The two halves of decide_permission: the answer, and what is asked when it is ask.
  PermissionAnswer permission(PermissionKind kind, const PermissionRequester& requester) const;
  Question permission_question(PermissionKind kind, const PermissionRequester& requester) const;
  void remember_permission(PermissionKind kind, const PermissionRequester& requester,
                           bool allowed) override;
  std::vector<std::string> notification_origins() const override;

  std::unique_ptr<CloseGuard> close_guard() const override;
  Question leave_question() const override;
  int title_bar_height() const override;
  TitleBarPart title_bar_part(double x, double y, double width) const override;
  TitleBarStep title_bar_pressed(TitleBarPart part, bool double_click) const override;
  TitleBarStep title_bar_released(TitleBarPart pressed, TitleBarPart part) const override;

 private:
  std::string application_name_;
  FeatureLabels labels_;
  NavigationPolicy policy_;
  std::string hub_origin_;  // serialised; empty when HUB_URL does not parse
  std::shared_ptr<PermissionStore> permissions_;
};

}  // namespace kelvo
