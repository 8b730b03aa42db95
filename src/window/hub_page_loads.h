#pragma once
// Finished page loads of the hub's origin since the process started. Never reset; the start-up
// sequence's load watch compares two readings.

#include <atomic>
#include <cstdint>

namespace kelvo {

std::atomic<std::uint64_t>& hub_page_loads();

}  // namespace kelvo
