// Running another program: real processes, their exit, their last words, and what they get.

#include "updater/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/file_descriptor.h"
#include "scratch_folder.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Runs a script and returns its exit. The ASSERT macros cannot be used in a function that returns
// a value, so a failed start is noted and an empty exit is returned.
ProgramExit run_shell(const std::string& script, std::vector<std::string> environment = {}) {
  auto exit = run_program({"/bin/sh", {"-c", script}, std::move(environment)});
  EXPECT_TRUE(exit.ok()) << exit.error().text();
  return exit.ok() ? *exit : ProgramExit{};
}

TEST(RunProgram, ReportsTheExitAndTheLastLineOfOutputAndErrors) {
  // The last line is taken across both output streams, without its outer blanks and past the empty
  // lines after it.
  const ProgramExit exit = run_shell("echo first; echo '  second  ' >&2; printf '\\n\\n'; exit 3");
  EXPECT_EQ(exit.exit_code, 3);
  EXPECT_EQ(exit.last_line, "second");

  // The shell ends itself by a signal, so there is a signal number and no exit code, and its
  // output is still kept.
  const ProgramExit killed = run_shell("echo going; kill -TERM $$");
  EXPECT_EQ(killed.exit_code, std::nullopt);
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_EQ(killed.last_line, "going");
}

TEST(RunProgram, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  ScratchFolder scratch;
  const auto marker = scratch.path() / "ran";
  // Were a shell to read this argument, the semicolon or the `$(...)` would create the marker
  // file.
  const std::string tricky = "a b; touch " + marker.string() + " $(touch " + marker.string() + ")";
  auto exit = run_program({"/usr/bin/printf", {"[%s]", tricky}, {}});
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(exit->exit_code, 0);
  EXPECT_EQ(exit->last_line, "[" + tricky + "]");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunProgram, GetsNoInputNoOtherDescriptorsAndTheExtraEnvironment) {
  // Left open across exec on purpose: the child must not get it all the same.
  FileDescriptor inherited(::open("/dev/null", O_RDONLY));
  // Numbers 0 to 2 are the standard streams, which the child has in any case and which would prove
  // nothing.
  ASSERT_GE(inherited.get(), 3);
  const std::string fd = std::to_string(inherited.get());
  ::setenv("KELVO_RUN_TEST", "outer", 1);
  // `read` gives 1 at the end of input, so the child waits for nobody. The extra environment
  // replaces a variable of the same name from this process: `inner` wins over `outer`.
  const ProgramExit exit =
      run_shell("read line; echo \"read=$? fd=$(test -e /proc/self/fd/" + fd +
                    " && echo open || echo closed) env=$KELVO_RUN_TEST,$KELVO_EXTRA\"",
                {"KELVO_RUN_TEST=inner", "KELVO_EXTRA=x"});
  ::unsetenv("KELVO_RUN_TEST");
  EXPECT_EQ(exit.last_line, "read=1 fd=closed env=inner,x");
}

TEST(RunProgram, AProgramThatCannotStartIsAnError) {
  // A failed start comes back as an error with the system's reason, not as a program that ended
  // with some exit code.
  auto missing = run_program({"/nonexistent/apt-get", {"install"}, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "could not start /nonexistent/apt-get: No such file or directory");
}

}  // namespace
}  // namespace kelvo
