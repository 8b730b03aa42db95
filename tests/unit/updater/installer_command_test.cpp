/*
 * Checks how a Windows installer is recognised by its first bytes, named, found in an archive and
 * turned into a program and a parameter line, and how a failed start is worded. All of it is
 * compared as plain text and values; no installer is started. Escaped arguments are also read back
 * by a small parser of the Windows command line rules, so the escaping has to match the reader as
 * well as the expected text. The NSIS and MSI lines then show that escaping in use. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/installer_kind.h"
#include "updater/shell_execute_error.h"
#include "updater/windows_installer_command.h"

namespace kelvo {
namespace {

// The documented reading of CommandLineToArgvW for arguments after the program name.
std::vector<std::string> command_line_to_argv(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Checked after the blanks are skipped, so blanks at the end of the line do not add an empty
    // argument.
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes; a quote that is never closed runs to the end
    // of the line.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        // The whole run of backslashes is counted first, because its meaning depends on whether a
        // quote follows.
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          // Before a quote, two backslashes stand for one. With three, one backslash and a literal
          // quote come out; with two, one backslash comes out and the quote is left for the next
          // round, where it opens or closes quoting.
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          // No quote follows, so the backslashes are ordinary characters, as in `C:\dir\file`.
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        // Two quotes inside a quoted part give one literal quote and the quoting goes on. The
        // index moves once here and once below, past both.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.push_back(line[i++]);
      }
    }
    // Added even when empty, so `""` reads as one empty argument.
    args.push_back(arg);
  }
}

TEST(EscapeWindowsArgument, WritesWhatCommandLineToArgvReadsBack) {
  // A leading slash is quoted even without a blank, so that a value cannot pass for a switch. A
  // backslash at the end is doubled only when a closing quote follows it: `trailing\` stays as it
  // is. `a\"b` becomes `a\\\"b`, whose three backslashes read back as one and a literal quote.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"with blank", "\"with blank\""},
      {"with\ttab", "\"with\ttab\""},
      {"/flag", "\"/flag\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"trailing\\", "trailing\\"},
      {"ümlaut", "ümlaut"},
  };
  for (const auto& [arg, escaped] : cases) {
    EXPECT_EQ(escape_windows_argument(arg), escaped) << arg;
    // Comparing with a list of one also proves that the argument was not split.
    EXPECT_EQ(command_line_to_argv(escaped), std::vector<std::string>{arg}) << arg;
  }
}

TEST(NsisInstallerCommand, ParametersForEachInstallMode) {
  struct Case {
    InstallMode mode;
    std::vector<std::string> start_args;
    std::vector<std::string> installer_args;
    bool relaunch;
    std::string parameters;
  };
  // BasicUi has no switch of its own and no `/R`, even with a relaunch; without a relaunch `/ARGS`
  // goes too. The start arguments are escaped while the installer's own are added as given: NSIS
  // takes `/D=` only as the last parameter and without quotes.
  const Case cases[] = {
      {InstallMode::Passive, {}, {}, true, "/P /UPDATE /R /ARGS"},
      {InstallMode::Quiet, {}, {}, true, "/S /UPDATE /R /ARGS"},
      {InstallMode::BasicUi, {}, {}, true, "/UPDATE /ARGS"},
      {InstallMode::Passive, {}, {}, false, "/P /UPDATE"},
      {InstallMode::Passive,
       {"--x", "a b", "/c"},
       {"/D=C:\\x"},
       true,
       "/P /UPDATE /R /ARGS --x \"a b\" \"/c\" /D=C:\\x"},
  };
  for (const auto& c : cases) {
    const auto command =
        nsis_installer_command("C:\\Temp\\Kelvo Hub-0.2.12-installer.exe",
                               {c.mode, c.installer_args, c.start_args, c.relaunch});
    EXPECT_EQ(command.program, "C:\\Temp\\Kelvo Hub-0.2.12-installer.exe");
    EXPECT_EQ(command.parameters, c.parameters);
  }
}

TEST(MsiInstallerCommand, ParametersForEachInstallModeAndMsiexecLocation) {
  const std::string package = "C:\\Temp\\Kelvo Hub-0.2.12-installer.msi";
  struct Case {
    InstallMode mode;
    std::vector<std::string> start_args;
    std::vector<std::string> installer_args;
    std::string parameters;
  };
  // The start arguments sit inside a quoted property value, so their own quotes are doubled: `a b`
  // is first escaped to `"a b"` and then written as `""a b""`. The installer's arguments come
  // before the launch properties, and an empty list still writes an empty value.
  const Case cases[] = {
      {InstallMode::Passive,
       {},
       {},
       "/i \"" + package + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::Quiet,
       {},
       {},
       "/i \"" + package + "\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::BasicUi,
       {"-v", "a b"},
       {"ALLUSERS=1"},
       "/i \"" + package +
           "\" /qb+ /promptrestart ALLUSERS=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"-v \"\"a b\"\"\""},
  };
  for (const auto& c : cases) {
    const auto command =
        msi_installer_command(package, {c.mode, c.installer_args, c.start_args, true}, "C:\\WIN");
    EXPECT_EQ(command.program, "C:\\WIN\\System32\\msiexec.exe");
    EXPECT_EQ(command.parameters, c.parameters);
  }
  // Without a Windows folder only the bare name is given.
  EXPECT_EQ(msi_installer_command(package, {}, std::nullopt).program, "msiexec.exe");
  // Without a relaunch both launch properties are left out, not set to false.
  EXPECT_EQ(
      msi_installer_command(package, {InstallMode::Passive, {}, {}, false}, "C:\\W").parameters,
      "/i \"" + package + "\" /passive /promptrestart");
}

TEST(WindowsInstallerFiles, NamesAndTheInstallerInsideAnArchive) {
  EXPECT_EQ(windows_installer_file_name("Kelvo Hub", "0.2.12", InstallerKind::Nsis),
            "Kelvo Hub-0.2.12-installer.exe");
  EXPECT_EQ(windows_installer_file_name("Kelvo Hub", "0.2.12", InstallerKind::Msi),
            "Kelvo Hub-0.2.12-installer.msi");

  using Found = std::optional<std::pair<std::string, InstallerKind>>;
  // The first match in the order of the list wins, here the MSI before the later program.
  EXPECT_EQ(windows_installer_in({"readme.txt", "setup.msi", "app.exe"}),
            Found({"setup.msi", InstallerKind::Msi}));
  // The ending is matched in either case, and the name comes back as the archive spells it.
  EXPECT_EQ(windows_installer_in({"SETUP.EXE"}), Found({"SETUP.EXE", InstallerKind::Nsis}));
  // The ending needs its dot and has to be the last one.
  EXPECT_EQ(windows_installer_in({"notes.txt", "exe", "archive.exe.txt"}), std::nullopt);
  EXPECT_EQ(windows_installer_in({}), std::nullopt);
}

TEST(ShellExecuteErrorText, OneTextPerReturnValue) {
  // ShellExecuteW reports success with a value above 32, so these are all failures. Some values
  // share a text, and one without a text of its own, such as 1 or 12, is named by its number.
  const std::pair<std::intptr_t, std::string> cases[] = {
      {0, "the system is out of memory or resources"},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {8, "Not enough memory resources are available to process this command."},
      {11, "An attempt was made to load a program with an incorrect format."},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {12, "ShellExecuteW failed with code 12"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(shell_execute_error_text(code), text) << code;
}

TEST(DetectInstallerKind, FirstBytesAndTheirMinimumLengths) {
  using Bytes = std::vector<std::uint8_t>;
  // Each mark has to be there in full: two bytes for `MZ`, eight for an MSI, four for ELF. A zip
  // may also begin with `PK00` before its first entry header, while `PK` with 1 and 2 is a header
  // that does not begin an archive.
  const std::pair<Bytes, std::optional<InstallerKind>> cases[] = {
      {{'M', 'Z'}, InstallerKind::Nsis},
      {{'M', 'Z', 0x90, 0}, InstallerKind::Nsis},
      {{'M'}, std::nullopt},
      {{}, std::nullopt},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, InstallerKind::Msi},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, std::nullopt},
      {{'P', 'K', 3, 4}, InstallerKind::Zip},
      {{'P', 'K', 5, 6}, InstallerKind::Zip},
      {{'P', 'K', 7, 8}, InstallerKind::Zip},
      {{'P', 'K', 3}, std::nullopt},
      {{'P', 'K', 1, 2}, std::nullopt},
      {{'P', 'K', '0', '0', 'P', 'K', 3, 4}, InstallerKind::Zip},
      {{0x7F, 'E', 'L', 'F', 2, 1, 1}, InstallerKind::Elf},
      {{0x7F, 'E', 'L'}, std::nullopt},
      {{'#', '!', '/', 'b'}, std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) {
    EXPECT_EQ(detect_installer_kind(bytes), kind) << bytes.size();
  }
}

}  // namespace
}  // namespace kelvo
