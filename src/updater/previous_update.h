#pragma once
// What a start learns, once its loading page has loaded, about the update before it: whether the
// program now running is the release that was installed, and which failures are left to report.

#include <sys/types.h>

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

// The same on the record in `folder`; when a release was being installed, the sign is given to
// the program that may be waiting for it. Returns the failures to report.
std::vector<UpdateFailure> settle_previous_update(const std::filesystem::path& folder,
                                                  std::string_view own_version, pid_t own_pid);

}  // namespace kelvo
