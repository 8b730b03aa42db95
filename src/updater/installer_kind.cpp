/*
 * Tells the kind of a file by comparing its first bytes with fixed signatures, one after another,
 * and gives no kind when none of them fits.
 */
#include "updater/installer_kind.h"

#include <algorithm>
#include <array>

namespace kelvo {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  // The size test has to come first: std::equal would read past the end of a span shorter than the
  // prefix. A single byte 'M' or an empty span therefore matches nothing.
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 2> kMz{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kZipLocal{'P', 'K', 0x03, 0x04};
constexpr std::array<std::uint8_t, 4> kZipEmpty{'P', 'K', 0x05, 0x06};
constexpr std::array<std::uint8_t, 4> kZipSpanned{'P', 'K', 0x07, 0x08};
constexpr std::array<std::uint8_t, 8> kZipSpannedMarker{'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
constexpr std::array<std::uint8_t, 4> kElf{0x7F, 'E', 'L', 'F'};

}  // namespace

// Only the prefix is compared, so a match does not show that the rest of the file is complete or
// well formed.
std::optional<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kMz)) return InstallerKind::Nsis;
  if (starts_with(bytes, kCompoundFile)) return InstallerKind::Msi;
  if (starts_with(bytes, kZipLocal) || starts_with(bytes, kZipEmpty) ||
      starts_with(bytes, kZipSpanned) || starts_with(bytes, kZipSpannedMarker)) {
    return InstallerKind::Zip;
  }
  if (starts_with(bytes, kElf)) return InstallerKind::Elf;
  return std::nullopt;
}

}  // namespace kelvo
