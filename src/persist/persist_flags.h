#pragma once
// Which parts of a window's record are remembered and brought back.

#include <cstdint>

#include "base/result.h"

namespace kelvo {

struct PersistFlags {
  static constexpr std::uint32_t SIZE = 1;
  static constexpr std::uint32_t POSITION = 2;
  static constexpr std::uint32_t MAXIMIZED = 4;
  static constexpr std::uint32_t VISIBLE = 8;
  static constexpr std::uint32_t DECORATIONS = 16;
  static constexpr std::uint32_t FULLSCREEN = 32;
  static constexpr std::uint32_t ALL = 63;

  std::uint32_t bits = 0;

  constexpr bool has(std::uint32_t aspect) const { return (bits & aspect) != 0; }
  constexpr bool has_any(std::uint32_t aspects) const { return (bits & aspects) != 0; }
  bool operator==(const PersistFlags&) const = default;

  // Bits a page sends; unknown bits are refused rather than silently dropped.
  static Result<PersistFlags> from_bits(std::uint32_t bits);
};

// Everything but DECORATIONS: the frameless window never gets a frame from a stored record.
inline constexpr PersistFlags kProgramPersistFlags{PersistFlags::ALL & ~PersistFlags::DECORATIONS};

}  // namespace kelvo
