// Stand-ins for broken releases: real programs, signed and offered like the program's next
// version, that never get as far as a window. One of the behaviours below is chosen when built.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

int main() {
#if defined(KELVO_RELEASE_EXITS)
  return 1;
#elif defined(KELVO_RELEASE_CRASHES)
  // As a truncated or miscompiled build would; without a core file in the test's folder.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  raise(SIGSEGV);
  return 0;
#elif defined(KELVO_RELEASE_HANGS)
  while (true) pause();
#else
#error "choose a behaviour"
#endif
}
