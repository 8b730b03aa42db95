/*
 * Holds one atomic counter for the whole process, created on first use.
 */
#include "window/hub_page_loads.h"

namespace kelvo {

std::atomic<std::uint64_t>& hub_page_loads() {
  static std::atomic<std::uint64_t> loads{0};
  return loads;
}

}  // namespace kelvo
