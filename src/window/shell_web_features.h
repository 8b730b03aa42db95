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

inline constexpr std::chrono::milliseconds kCloseAnswerTime{5000};
inline constexpr std::chrono::seconds kNoticeTime{15};

class ShellWebFeatures final : public WebFeatures {
 public:
  // `permissions` may be null: then nothing is remembered past this run's questions.
  ShellWebFeatures(std::string application_name, std::string_view hub_url,
                   std::shared_ptr<PermissionStore> permissions);

  const std::string& application_name() const override { return application_name_; }
  const FeatureLabels& labels() const override { return labels_; }

  Result<DownloadPlace> reserve_download(const std::filesystem::path& folder,
                                         std::string_view suggested_name) const override;
  Result<void> keep_download(const DownloadPlace& place) const override;
  void drop_download(const DownloadPlace& place) const override;
  bool opens_outside(std::string_view media_type) const override;
  bool opens_when_done(const std::filesystem::path& file,
                       std::string_view media_type) const override;
  DownloadNotice download_finished(const std::filesystem::path& file) const override;
  DownloadNotice download_failed(std::string_view file_name) const override;
  std::string print_file_name(const std::filesystem::path& folder,
                              std::string_view page_title) const override;

  PermissionAnswer permission(PermissionKind kind,
                              const PermissionRequester& requester) const override;
  Question permission_question(PermissionKind kind,
                               const PermissionRequester& requester) const override;
  void remember_permission(PermissionKind kind, const PermissionRequester& requester,
                           bool allowed) override;
  std::vector<std::string> notification_origins() const override;

  Question leave_question() const override;
  std::chrono::milliseconds close_answer_time() const override { return kCloseAnswerTime; }
  std::chrono::seconds notice_time() const override { return kNoticeTime; }
  int title_bar_height() const override;
  TitleBarPart title_bar_part(double x, double y, double width) const override;

 private:
  std::string application_name_;
  FeatureLabels labels_;
  NavigationPolicy policy_;
  std::string hub_origin_;  // serialised; empty when HUB_URL does not parse
  std::shared_ptr<PermissionStore> permissions_;
};

}  // namespace kelvo
