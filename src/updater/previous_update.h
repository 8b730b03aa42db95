#pragma once
// What a start learns, once its loading page has loaded, about the update before it: whether the
// program now running is the release that was installed, and which failures are left to report.

#include <filesystem>
#include <string_view>
#include <vector>

#include "updater/update_record.h"

namespace kelvo {

struct SettledStart {
  UpdateRecord record;                  // to be written back when it differs
  std::vector<UpdateFailure> failures;  // to report now, each once
};

// A release being installed is settled: when this program's version is another, the release did
// not install what it announced; it is refused and that is a failure to report. Failures left by
// a failed trial are reported now too.
SettledStart settle_start(UpdateRecord record, std::string_view own_version);

struct PreviousUpdate {
  bool handed_over = false;             // this start follows a hand-over to a release
  std::vector<UpdateFailure> failures;  // to report now, each once
};

// The same on the record in `folder`, written back settled.
PreviousUpdate settle_previous_update(const std::filesystem::path& folder,
                                      std::string_view own_version);

}  // namespace kelvo
