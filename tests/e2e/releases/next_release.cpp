// Stand-ins for releases that are the real next version (kelvo-hub-0.2.12, whose path is built
// in) with one trait added; signed and offered like it. Starting, they become that program in the
// same process (exec), so its sign carries the process id the trial waits for.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

[[noreturn]] void become_next_program(char** argv) {
  execv(KELVO_NEXT_PROGRAM, argv);
  std::perror("execv " KELVO_NEXT_PROGRAM);
  _exit(127);
}

}  // namespace

int main(int, char** argv) {
#if defined(KELVO_RELEASE_STARTS_SLOWLY)
  // As on a loaded machine: seconds pass before the program gets to its first step.
  sleep(5);
#elif defined(KELVO_RELEASE_CRASHES_AFTER_START)
  // Aborts 8 s after its start: after its loading page, before it can reach a hub that makes it
  // wait. A timer process of its own, which ends with it.
  const pid_t program = getpid();
  const pid_t timer = fork();
  if (timer == 0) {
    prctl(PR_SET_NAME, "crash-timer");
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sleep(8);
    kill(program, SIGABRT);
    _exit(0);
  }
#else
#error "choose a trait"
#endif
  become_next_program(argv);
}
