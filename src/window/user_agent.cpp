/*
 * Joins a fixed browser text and the version's text form: 0.2.12 ends in "KelvoHub/0.2.12".
 */
#include "window/user_agent.h"

namespace kelvo {

std::string shell_user_agent(const SemVer& version) {
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 KelvoHub/" +
         version.to_string();
}

}  // namespace kelvo
