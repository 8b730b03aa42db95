#include "persist/window_state_store.h"

#include <array>

#include "folders/folders.h"
#include "persist/window_state_file.h"

namespace kelvo {
namespace {

// Left and top edges belong to the monitor, right and bottom do not: 1920 wide at 0 covers 0 to
// 1919.
bool on_monitor(std::int64_t x, std::int64_t y, const MonitorInfo& monitor) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

}  // namespace

// True as soon as one corner lies on a monitor: with x -100 and width 800 the right corners are at
// 700, which is enough if their height fits too.
bool position_on_a_monitor(const WindowStateEntry& entry,
                           const std::vector<MonitorInfo>& monitors) {
  // 64-bit: a stored x near the top of its range plus the width must not wrap.
  const std::int64_t left = entry.x;
  const std::int64_t top = entry.y;
  const std::int64_t right = left + entry.width;
  const std::int64_t bottom = top + entry.height;
  const std::array<std::array<std::int64_t, 2>, 4> corners{
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& monitor : monitors)
    for (const auto& corner : corners)
      if (on_monitor(corner[0], corner[1], monitor)) return true;
  return false;
}

void update_entry_from_window(const Window& window, WindowStateEntry& entry, PersistFlags flags,
                              GeometryTaken geometry) {
  using F = PersistFlags;
  const bool maximized =
      flags.has_any(F::SIZE | F::POSITION | F::MAXIMIZED) ? window.is_maximized() : false;
  const bool minimized = flags.has_any(F::SIZE | F::POSITION) ? window.is_minimized() : false;
  if (flags.has(F::MAXIMIZED)) entry.maximized = maximized;
  if (flags.has(F::FULLSCREEN)) entry.fullscreen = window.is_fullscreen();
  if (flags.has(F::DECORATIONS)) entry.decorated = window.is_decorated();
  if (flags.has(F::VISIBLE)) entry.visible = window.is_visible();
  if (geometry == GeometryTaken::while_normal && (maximized || minimized)) return;
  if (flags.has(F::SIZE)) {
    const PhysicalSize size = window.inner_size();
    if (size.width > 0 && size.height > 0) {
      entry.width = size.width;
      entry.height = size.height;
    }
  }
  if (flags.has(F::POSITION)) {
    const PhysicalPosition position = window.outer_position();
    entry.x = position.x;
    entry.y = position.y;
  }
}

std::shared_ptr<WindowStateStore> WindowStateStore::create(FolderResolver folder,
                                                           PersistFlags flags, WindowLookup lookup,
                                                           Clock clock) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  return std::shared_ptr<WindowStateStore>(
      new WindowStateStore(std::move(folder), flags, std::move(lookup), std::move(clock)));
}

WindowStateStore::WindowStateStore(FolderResolver folder, PersistFlags flags, WindowLookup lookup,
                                   Clock clock)
    : folder_(std::move(folder)),
      flags_(flags),
      lookup_(std::move(lookup)),
      clock_(std::move(clock)) {}

Result<std::filesystem::path> WindowStateStore::file_path() const {
  if (!folder_) return Error("no folder for the window state");
  auto folder = folder_();
  if (!folder.ok()) return folder.error();
  return *folder / kWindowStateFileName;
}

std::string WindowStateStore::filename() const {
  return std::string(kWindowStateFileName);
}

// An unresolved folder counts like a missing file: the table becomes empty. The file is read
// before the lock is taken.
void WindowStateStore::load() {
  auto path = file_path();
  WindowStateTable table = path.ok() ? read_window_state_file(*path) : WindowStateTable{};
  std::lock_guard lock(table_mutex_);
  table_ = std::move(table);
}

std::optional<WindowStateEntry> WindowStateStore::record(const std::string& label) const {
  std::lock_guard lock(table_mutex_);
  auto found = table_.find(label);
  if (found == table_.end()) return std::nullopt;
  return found->second;
}

// restore runs before the listener is added, so events delivered during its calls do not reach
// on_event through this listener.
void WindowStateStore::window_created(const std::shared_ptr<Window>& window) {
  (void)restore(*window, flags_);
  {
    std::lock_guard lock(table_mutex_);
    table_.try_emplace(window->label());
  }
  // Weak pointers, so the listener itself keeps neither the store nor the window alive.
  std::weak_ptr<WindowStateStore> weak_store = weak_from_this();
  std::weak_ptr<Window> weak_window = window;
  window->add_listener([weak_store, weak_window](const WindowEvent& event) {
    auto store = weak_store.lock();
    auto live = weak_window.lock();
    if (store && live) store->on_event(*live, event);
  });
}

Result<void> WindowStateStore::restore(Window& window, PersistFlags flags) {
  using F = PersistFlags;
  const std::string& label = window.label();
  std::optional<WindowStateEntry> stored = record(label);

  if (stored && !stored->is_empty()) {
    const WindowStateEntry& e = *stored;
    PendingRestore pending;
    pending.until = clock_() + kRestoreSettleLimit;
    // A maximised window arrives maximised; where it passed on the way the window manager may
    // never report.
    pending.maximized = flags.has(F::MAXIMIZED) && e.maximized;
    if (flags.has(F::POSITION) && position_on_a_monitor(e, window.available_monitors()) &&
        !pending.maximized)
      pending.position = PhysicalPosition{e.x, e.y};
    if (flags.has(F::SIZE) && !pending.maximized) pending.size = PhysicalSize{e.width, e.height};
    // Before the calls: a window shell may deliver some of their events at once.
    pending_restores_[label] = pending;

    if (flags.has(F::DECORATIONS)) window.set_decorations(e.decorated);
    if (flags.has(F::POSITION) && position_on_a_monitor(e, window.available_monitors())) {
      window.set_outer_position(e.maximized ? PhysicalPosition{e.prev_x, e.prev_y}
                                            : PhysicalPosition{e.x, e.y});
    }
    if (flags.has(F::SIZE)) window.set_inner_size({e.width, e.height});
    if (flags.has(F::MAXIMIZED) && e.maximized) window.maximize();
    if (flags.has(F::FULLSCREEN)) window.set_fullscreen(e.fullscreen);
    if (flags.has(F::VISIBLE) && e.visible) {
      window.show();
      window.focus();
    }
    return success();
  }

  WindowStateEntry current;
  update_entry_from_window(window, current, flags, GeometryTaken::always);
  {
    std::lock_guard lock(table_mutex_);
    table_[label] = current;
  }
  if (flags.has(F::VISIBLE)) {
    window.show();
    window.focus();
  }
  return success();
}

Result<void> WindowStateStore::restore(const std::string& label, PersistFlags flags) {
  auto window = lookup_ ? lookup_(label) : nullptr;
  if (!window || window->is_closed()) return Error("Couldn't find window with label: " + label);
  return restore(*window, flags);
}

// True while a value is awaited, even for events with other values, which are steps on the way.
// Awaiting 300,200 and 800x600, the move to 300,200 clears the position and the resize to 800x600
// ends the wait; both return true, and the next event returns false.
bool WindowStateStore::caused_by_restore(const Window& window, const WindowEvent& event) {
  auto found = pending_restores_.find(window.label());
  if (found == pending_restores_.end()) return false;
  PendingRestore& pending = found->second;
  if (clock_() > pending.until) {
    pending_restores_.erase(found);
    return false;
  }
  if (pending.maximized && window.is_maximized()) pending.maximized = false;
  if (event.kind == WindowEventKind::moved && pending.position == event.position)
    pending.position.reset();
  if (event.kind == WindowEventKind::resized && pending.size == event.size) pending.size.reset();
  if (!pending.maximized && !pending.position && !pending.size) pending_restores_.erase(found);
  return true;
}

void WindowStateStore::on_event(Window& window, const WindowEvent& event) {
  using F = PersistFlags;
  switch (event.kind) {
    case WindowEventKind::resized: {
      if (!flags_.has(F::SIZE) || caused_by_restore(window, event)) return;
      // The maximised size is not recorded, so the normal size survives.
      if (window.is_minimized() || window.is_maximized()) return;
      std::lock_guard lock(table_mutex_);
      auto found = table_.find(window.label());
      if (found == table_.end()) return;
      found->second.width = event.size.width;
      found->second.height = event.size.height;
      return;
    }
    case WindowEventKind::moved: {
      if (!flags_.has(F::POSITION) || caused_by_restore(window, event)) return;
      // Maximised windows are let through, unlike for sizes: this move is what puts the normal
      // place into prev_x and prev_y.
      if (window.is_minimized()) return;
      std::lock_guard lock(table_mutex_);
      auto found = table_.find(window.label());
      if (found == table_.end()) return;
      // Reported again where it already is: not a move, and the earlier place stays.
      if (found->second.x == event.position.x && found->second.y == event.position.y) return;
      found->second.prev_x = found->second.x;
      found->second.prev_y = found->second.y;
      found->second.x = event.position.x;
      found->second.y = event.position.y;
      return;
    }
    case WindowEventKind::close_requested: {
      // Reads the window while it still exists: save skips closed windows and writes what the
      // table holds for them.
      std::lock_guard lock(table_mutex_);
      auto found = table_.find(window.label());
      if (found != table_.end()) update_entry_from_window(window, found->second, flags_);
      return;
    }
    default:
      return;
  }
}

// `flags` limits what is refreshed, not what is written: the file gets the full records. A failed
// folder lookup leaves the table unchanged.
Result<void> WindowStateStore::save(PersistFlags flags) {
  auto path = file_path();
  if (!path.ok()) return path.error();
  WindowStateTable snapshot;
  {
    std::lock_guard lock(table_mutex_);
    for (auto& [label, entry] : table_) {
      auto window = lookup_ ? lookup_(label) : nullptr;
      if (window && !window->is_closed()) update_entry_from_window(*window, entry, flags);
    }
    // A copy, so the lock is not held during the disk write.
    snapshot = table_;
  }
  return write_window_state_file(*path, snapshot);
}

void WindowStateStore::save_at_exit() {
  (void)save(flags_);
}

std::shared_ptr<WindowStateStore> program_window_state_store(const std::string& app_id,
                                                             WindowLookup lookup) {
  // Runs at each load and save, not at creation, so it keeps its own copy of app_id.
  auto folder = [app_id]() -> Result<std::filesystem::path> {
    auto dir = config_dir(app_id);
    if (!dir) return Error("no configuration folder for " + app_id);
    return *dir;
  };
  return WindowStateStore::create(std::move(folder), kProgramPersistFlags, std::move(lookup));
}

}  // namespace kelvo
