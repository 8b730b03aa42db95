/*
 * Refuses bits outside ALL: 47 passes, 64 gives an error naming the number.
 */
#include "persist/persist_flags.h"

#include <string>

namespace kelvo {

Result<PersistFlags> PersistFlags::from_bits(std::uint32_t bits) {
  if ((bits & ~ALL) != 0) return Error("Invalid state flags bits: " + std::to_string(bits));
  return PersistFlags{bits};
}

}  // namespace kelvo
