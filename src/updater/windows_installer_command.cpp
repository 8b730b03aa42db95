/*
 * Builds the file name, program and parameter line for running an installer as an update. Items
 * are joined by append_item as they are, so each caller must quote what needs quoting before
 * adding it. Start arguments go through escape_windows_argument, and for MSI also through a second
 * layer for the property they travel in; configured installer arguments are added as they stand.
 */
#include "updater/windows_installer_command.h"

namespace kelvo {
namespace {

void append_item(std::string& line, std::string_view item) {
  if (!line.empty()) line.push_back(' ');
  line.append(item);
}

std::string_view nsis_mode_flag(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "";
    case InstallMode::Quiet:
      return "/S";
    case InstallMode::Passive:
      return "/P";
  }
  return "";
}

std::string_view msi_mode_flag(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "/qb+";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::Passive:
      return "/passive";
  }
  return "";
}

// Inside an MSI property value a double quote is written twice.
std::string escape_for_msi_property(std::string_view argument) {
  std::string out;
  // The argument is quoted for the started program first, then for the property: my file becomes
  // "my file" and then ""my file"".
  for (char c : escape_windows_argument(argument)) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string windows_installer_file_name(std::string_view product_name, std::string_view version,
                                        InstallerKind kind) {
  return std::string(product_name) + "-" + std::string(version) + "-installer" +
         (kind == InstallerKind::Msi ? ".msi" : ".exe");
}

std::optional<std::pair<std::string, InstallerKind>> windows_installer_in(
    const std::vector<std::string>& file_names) {
  // The order of names decides, not the type: with a.msi before b.exe the MSI is chosen. The
  // extension starts after the last dot, so setup.old.exe counts as exe.
  for (const auto& name : file_names) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    // Windows file names ignore case, so "SETUP.EXE" counts too.
    const std::string extension = lower_ascii(std::string_view(name).substr(dot + 1));
    if (extension == "exe") return std::pair{name, InstallerKind::Nsis};
    if (extension == "msi") return std::pair{name, InstallerKind::Msi};
  }
  return std::nullopt;
}

std::string escape_windows_argument(std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out.push_back('"');
  // Backslashes are held back until the next character is known, since their meaning depends on
  // whether a quote follows.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Each held backslash is doubled and one more escapes the quote: one backslash before a
      // quote becomes three, so a\"b turns into a\\\"b.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes stand before the closing quote when there is one.
  out.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) out.push_back('"');
  return out;
}

InstallerCommand nsis_installer_command(std::string_view installer_path,
                                        const InstallerLaunch& launch) {
  InstallerCommand command{std::string(installer_path), {}};
  std::string& line = command.parameters;
  const auto mode_flag = nsis_mode_flag(launch.install_mode);
  if (!mode_flag.empty()) append_item(line, mode_flag);
  append_item(line, "/UPDATE");
  if (launch.relaunch) {
    if (launch.install_mode != InstallMode::BasicUi) append_item(line, "/R");
    append_item(line, "/ARGS");
    for (const auto& arg : launch.start_args) append_item(line, escape_windows_argument(arg));
  }
  // Added unquoted, so a configured item with a blank in it reads as two unless it brings its own
  // quotes.
  for (const auto& arg : launch.installer_args) append_item(line, arg);
  return command;
}

InstallerCommand msi_installer_command(std::string_view package_path, const InstallerLaunch& launch,
                                       const std::optional<std::string>& system_root) {
  InstallerCommand command;
  command.program =
      system_root ? *system_root + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
  std::string& line = command.parameters;
  append_item(line, "/i");
  // Plain quotes are enough, as a Windows path cannot hold a double quote.
  append_item(line, "\"" + std::string(package_path) + "\"");
  append_item(line, msi_mode_flag(launch.install_mode));
  append_item(line, "/promptrestart");
  for (const auto& arg : launch.installer_args) append_item(line, arg);
  if (launch.relaunch) {
    append_item(line, "AUTOLAUNCHAPP=True");
    std::string args;
    for (const auto& arg : launch.start_args) append_item(args, escape_for_msi_property(arg));
    // With the single start argument my file this gives LAUNCHAPPARGS="""my file""", where the
    // outermost pair delimits the property value. Without start arguments the value is empty.
    append_item(line, "LAUNCHAPPARGS=\"" + args + "\"");
  }
  return command;
}

}  // namespace kelvo
