#pragma once
// Remembers each window's geometry and states while the program runs, brings them back when a
// window is created, and writes them to the window state file.
//
// Main thread only, except the record table, which has its own lock.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "persist/persist_flags.h"
#include "persist/window_state_entry.h"
#include "platform/window.h"

namespace kelvo {

class WindowStateStore : public std::enable_shared_from_this<WindowStateStore> {
 public:
  // The folder the file lives in; an error when it cannot be told.
  using FolderResolver = std::function<Result<std::filesystem::path>()>;

  static std::shared_ptr<WindowStateStore> create(FolderResolver folder, PersistFlags flags,
                                                  WindowLookup lookup);

  // Once, before the first window. A missing or invalid file is a first run.
  void load();

  // For every window as it is created: restore, then track.
  void window_created(const std::shared_ptr<Window>& window);

  // Restores a window from its record, or records its current state when it has none.
  Result<void> restore(Window& window, PersistFlags flags);

  // The page commands.
  Result<void> save(PersistFlags flags);
  Result<void> restore(const std::string& label, PersistFlags flags);
  std::string filename() const;

  // When the event loop has ended; errors are dropped.
  void save_at_exit();

  std::optional<WindowStateEntry> record(const std::string& label) const;
  PersistFlags flags() const { return flags_; }

 private:
  WindowStateStore(FolderResolver folder, PersistFlags flags, WindowLookup lookup);
  Result<std::filesystem::path> file_path() const;
  void on_event(Window& window, const WindowEvent& event);

  FolderResolver folder_;
  PersistFlags flags_;
  WindowLookup lookup_;

  mutable std::mutex table_mutex_;
  WindowStateTable table_;

  // Held for a whole restore. The flag beside it lets event handlers on the restoring thread
  // see it taken (try_lock on a mutex the caller holds is undefined).
  std::mutex restore_mutex_;
  std::atomic<bool> restoring_{false};
};

// The program's store: ".window-state.json" in the configuration folder of the application's
// identifier, every aspect but the decorations, windows found with `lookup`.
std::shared_ptr<WindowStateStore> program_window_state_store(const std::string& app_id,
                                                             WindowLookup lookup);

// Brings a window's record up to date from the live window.
void update_entry_from_window(const Window& window, WindowStateEntry& entry, PersistFlags flags);

// Whether any corner of the rectangle at (x, y) with the record's size lies on a monitor.
bool position_on_a_monitor(const WindowStateEntry& entry, const std::vector<MonitorInfo>& monitors);

}  // namespace kelvo
