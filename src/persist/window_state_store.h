#pragma once
// Remembers each window's geometry and states while the program runs, brings them back when a
// window is created, and writes them to the window state file.
//
// Main thread only, except the record table, which has its own lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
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
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The window system delivers the events a restore causes after it returns; they are told apart
  // from the user's until they have arrived, or for this long at most.
  static constexpr std::chrono::seconds kRestoreSettleLimit{3};

  // Without a clock, the steady clock.
  static std::shared_ptr<WindowStateStore> create(FolderResolver folder, PersistFlags flags,
                                                  WindowLookup lookup, Clock clock = {});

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
  // What a restore asked of a window and has not yet seen arrive.
  struct PendingRestore {
    std::chrono::steady_clock::time_point until;
    bool maximized = false;
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
  };

  WindowStateStore(FolderResolver folder, PersistFlags flags, WindowLookup lookup, Clock clock);
  Result<std::filesystem::path> file_path() const;
  void on_event(Window& window, const WindowEvent& event);
  // Whether the event is one the window's last restore caused; the restore counts as arrived
  // with its last expected event.
  bool caused_by_restore(const Window& window, const WindowEvent& event);

  FolderResolver folder_;
  PersistFlags flags_;
  WindowLookup lookup_;
  Clock clock_;

  mutable std::mutex table_mutex_;
  WindowStateTable table_;

  // By window label; main thread.
  std::map<std::string, PendingRestore, std::less<>> pending_restores_;
};

// The program's store: ".window-state.json" in the configuration folder of the application's
// identifier, every aspect but the decorations, windows found with `lookup`.
std::shared_ptr<WindowStateStore> program_window_state_store(const std::string& app_id,
                                                             WindowLookup lookup);

// When a record takes the window's size and position: a first record takes them as they are;
// later ones keep the normal geometry while the window is maximised or minimised.
enum class GeometryTaken { always, while_normal };

// Brings a window's record up to date from the live window.
void update_entry_from_window(const Window& window, WindowStateEntry& entry, PersistFlags flags,
                              GeometryTaken geometry = GeometryTaken::while_normal);

// Whether any corner of the rectangle at (x, y) with the record's size lies on a monitor.
bool position_on_a_monitor(const WindowStateEntry& entry, const std::vector<MonitorInfo>& monitors);

}  // namespace kelvo
