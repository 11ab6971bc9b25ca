// The remembered window placement: the record, its file format, the restore decisions, and the
// store that follows the window during a run and writes the file after its changes and at exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/window_list.h"

namespace zelk {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";
// The most the file is read at (a record takes about 250 bytes); a larger one is broken: the
// window starts with the defaults and the next write replaces it.
inline constexpr std::size_t kWindowStateFileLimit = 16 * 1024;

struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const SavedWindowState&) const = default;
};

using WindowStateMap = std::map<std::string, SavedWindowState>;

// Reads the file's text. Nothing when any part of it is unusable.
std::optional<WindowStateMap> parse_window_state(std::string_view text);
// The file's text: pretty-printed, two-space indentation, keys in record order.
std::string format_window_state(const WindowStateMap& map);

// Where a restore moves the window: (prev_x, prev_y) for a maximized record, else (x, y), if a
// corner of the saved rectangle lies on a monitor; nothing leaves the position to the system.
std::optional<platform::PhysicalPosition> restore_position(const SavedWindowState& state,
                                                           const std::vector<platform::MonitorRect>& monitors);

// How long the window must stay as it is before its state is written: a drag or a resize is
// written once, when it is over.
inline constexpr std::chrono::milliseconds kWindowStateWriteDelay{1000};

class WindowStateStore {
 public:
  // Runs `write` on the main thread once `delay` has passed.
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> write)>;

  WindowStateStore(platform::Files& files, std::string file_name = std::string(kWindowStateFile));

  // Before any window exists. A missing or unusable file gives an empty map.
  void load();
  // During creation of `window`.
  void restore(platform::Window& window);
  void moved(platform::Window& window, platform::PhysicalPosition position);
  void resized(platform::Window& window, platform::PhysicalSize size);
  void close_requested(platform::Window& window);
  // The window was shown (true) or hidden. A hidden window keeps the place it had when shown.
  void visibility_changed(platform::Window& window, bool visible);
  // From now on every change (moved, resized, shown, hidden) is followed by a save() of
  // `windows`, kWindowStateWriteDelay after the last one. Without it, only save() writes.
  void write_after_changes(platform::Windows& windows, Schedule schedule);
  // At exit, and after changes: updates every record of an existing window, then replaces the
  // file; writes nothing if one of those updates fails.
  void save(platform::Windows& windows);
  // When the windows can no longer be asked (the display is gone): replaces the file with the
  // records as the changes left them.
  void save_known();

  std::optional<SavedWindowState> record(const std::string& label) const;

 private:
  platform::Files& files_;
  std::string file_name_;
  mutable std::mutex map_mutex_;
  void changed();

  std::atomic<bool> restoring_{false};  // set while a restore runs
  WindowStateMap map_;
  // The main thread's alone (changes and the writes they schedule run there).
  platform::Windows* windows_ = nullptr;
  Schedule schedule_;
  std::uint64_t changes_ = 0;
};

}  // namespace zelk
