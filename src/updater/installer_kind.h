#pragma once
// Which kind of installer a downloaded release is, told from its first bytes.

#include <cstdint>
#include <optional>
#include <span>

namespace kelvo {

enum class InstallerKind {
  Nsis,  // "MZ": a Windows executable
  Msi,   // the compound-file signature
  Zip,   // an archive that holds the installer
  Elf,   // a Linux program: the new version of this program itself
};

// None when the bytes match no kind ("invalid updater binary format").
std::optional<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes);

}  // namespace kelvo
