// The remembered window placement: the record, its file format, the restore decisions, and the
// store that follows the window during a run and writes the file at exit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

class WindowStateStore {
 public:
  WindowStateStore(platform::Files& files, std::string file_name = std::string(kWindowStateFile));

  // Before any window exists. A missing or unusable file gives an empty map.
  void load();
  // During creation of `window`.
  void restore(platform::Window& window);
  void moved(platform::Window& window, platform::PhysicalPosition position);
  void resized(platform::Window& window, platform::PhysicalSize size);
  void close_requested(platform::Window& window);
  // At exit: updates every record of an existing window, then replaces the file; writes
  // nothing if one of those updates fails.
  void save(platform::Windows& windows);

  std::optional<SavedWindowState> record(const std::string& label) const;

 private:
  platform::Files& files_;
  std::string file_name_;
  mutable std::mutex map_mutex_;
  std::atomic<bool> restoring_{false};  // set while a restore runs
  WindowStateMap map_;
};

}  // namespace zelk
