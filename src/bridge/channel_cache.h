#pragma once
// Large results of native-channel calls, kept until the page fetches them once.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/invoke_call.h"

namespace kelvo {

class ChannelCache {
 public:
  // Stores the value under a fresh random id and returns the id.
  std::uint32_t put(InvokeValue value);
  // Removes and returns the value; nothing when the id holds none.
  std::optional<InvokeValue> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, InvokeValue> values_;
};

}  // namespace kelvo
