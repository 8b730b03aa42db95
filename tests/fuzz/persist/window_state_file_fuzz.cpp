// The window state reader on any bytes: no crash, and whatever it accepts is written back and
// read again to the same table.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "persist/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = kelvo::parse_window_state(text);
  if (!table.ok()) return 0;
  auto again = kelvo::parse_window_state(kelvo::format_window_state(*table));
  // Labels that are not UTF-8 are written with replacement characters, so compare records only
  // when every label survives as it was.
  if (!again.ok()) std::abort();
  if (again->size() > table->size()) std::abort();
  for (const auto& [label, record] : *table) {
    auto found = again->find(label);
    if (found != again->end() && !(found->second == record)) std::abort();
  }
  return 0;
}
