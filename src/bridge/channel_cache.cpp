/*
 * Parks values under random 32-bit ids and hands each out once, with one mutex held for the whole
 * of every call.
 */
#include "bridge/channel_cache.h"

#include "base/secure_random.h"

namespace kelvo {

std::uint32_t ChannelCache::put(InvokeValue value) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = 0;
  // Draws again on a collision, because emplace would keep the old value and drop the new one.
  do {
    id = secure_random_u32();
  } while (values_.count(id) != 0);
  values_.emplace(id, std::move(value));
  return id;
}

std::optional<InvokeValue> ChannelCache::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(id);
  if (it == values_.end()) return std::nullopt;
  InvokeValue value = std::move(it->second);
  values_.erase(it);
  return value;
}

std::size_t ChannelCache::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

}  // namespace kelvo
