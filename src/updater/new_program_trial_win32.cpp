// Windows' updates go through the installer, which replaces the program after this process has
// ended: no new program runs on trial beside this one.

#include "updater/new_program_trial.h"

namespace kelvo {

bool take_on_trial_mark() {
  return false;
}

void wait_while_new_program_on_trial() {}

}  // namespace kelvo
