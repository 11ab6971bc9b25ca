// The remembered window placement: reading and writing ".window-state.json", the restore
// decisions, and the store that follows the tracked window and writes the file a moment after
// each change and at exit.
#include "src/window/window_state.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/base/utf8_path.h"

namespace zelk {

namespace {

using Json = nlohmann::json;

// The record's keys, in the order of the file.
constexpr std::array<const char*, 10> kKeys = {"width",  "height",    "x",         "y",       "prev_x",
                                               "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// Only real integers count: 1.0, 1.5 and "1" are refused.
std::optional<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int32_t> read_i32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<std::int32_t>(n);
  }
  return std::nullopt;
}

std::optional<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

// The ten values in record order, from either the object form or the array form.
std::optional<std::array<const Json*, 10>> record_values(const Json& value) {
  std::array<const Json*, 10> values{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) return std::nullopt;
      values[i] = &*it;
    }
    return values;
  }
  if (value.is_array() && value.size() == kKeys.size()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &value[i];
    return values;
  }
  return std::nullopt;
}

std::optional<SavedWindowState> read_record(const Json& value) {
  auto values = record_values(value);
  if (!values) return std::nullopt;
  const auto& v = *values;
  auto width = read_u32(*v[0]);
  auto height = read_u32(*v[1]);
  auto x = read_i32(*v[2]);
  auto y = read_i32(*v[3]);
  auto prev_x = read_i32(*v[4]);
  auto prev_y = read_i32(*v[5]);
  auto maximized = read_bool(*v[6]);
  auto visible = read_bool(*v[7]);
  auto decorated = read_bool(*v[8]);
  auto fullscreen = read_bool(*v[9]);
  if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen)
    return std::nullopt;
  return SavedWindowState{*width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

bool contains(const platform::MonitorRect& monitor, std::int64_t px, std::int64_t py) {
  const std::int64_t left = monitor.x;
  const std::int64_t top = monitor.y;
  return px >= left && px < left + monitor.width && py >= top && py < top + monitor.height;
}

// What step 4 of an update reads from the window, gathered before anything is stored.
struct WindowReading {
  bool decorated = true;
  bool visible = true;
  std::optional<platform::PhysicalSize> size;
  std::optional<platform::PhysicalPosition> position;
};

platform::Result<WindowReading> read_window(platform::Window& window) {
  ZELK_TRY_ASSIGN(const bool maximized, window.is_maximized());
  ZELK_TRY_ASSIGN(const bool minimized, window.is_minimized());
  ZELK_TRY_ASSIGN(const bool decorated, window.is_decorated());
  ZELK_TRY_ASSIGN(const bool visible, window.is_visible());

  WindowReading reading{decorated, visible, std::nullopt, std::nullopt};
  // A maximized or minimized window's geometry is not the one to come back to, and a hidden
  // one has none: it keeps the place it had when it was hidden.
  if (!maximized && !minimized && visible) {
    ZELK_TRY_ASSIGN(const platform::PhysicalSize size, window.inner_size());
    ZELK_TRY_ASSIGN(reading.position, window.outer_position());
    if (size.width > 0 && size.height > 0) reading.size = size;
  }
  return reading;
}

}  // namespace

std::optional<WindowStateMap> parse_window_state(std::string_view text) {
  try {
    const Json document = Json::parse(text);
    if (!document.is_object()) return std::nullopt;
    WindowStateMap map;
    for (const auto& [label, value] : document.items()) {
      auto record = read_record(value);
      if (!record) return std::nullopt;
      map[label] = *record;
    }
    return map;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string format_window_state(const WindowStateMap& map) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, state] : map) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["width"] = state.width;
    record["height"] = state.height;
    record["x"] = state.x;
    record["y"] = state.y;
    record["prev_x"] = state.prev_x;
    record["prev_y"] = state.prev_y;
    record["maximized"] = state.maximized;
    record["visible"] = state.visible;
    record["decorated"] = state.decorated;
    record["fullscreen"] = state.fullscreen;
    document[label] = std::move(record);
  }
  // A label that is not valid UTF-8 must not stop the write.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<platform::PhysicalPosition> restore_position(const SavedWindowState& state,
                                                           const std::vector<platform::MonitorRect>& monitors) {
  const platform::PhysicalPosition position =
      state.maximized ? platform::PhysicalPosition{state.prev_x, state.prev_y}
                      : platform::PhysicalPosition{state.x, state.y};
  const std::int64_t left = position.x;
  const std::int64_t top = position.y;
  const std::int64_t right = left + state.width;
  const std::int64_t bottom = top + state.height;
  const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& monitor : monitors)
    for (const auto& [px, py] : corners)
      if (contains(monitor, px, py)) return position;
  return std::nullopt;
}

WindowStateStore::WindowStateStore(platform::Files& files, std::string file_name)
    : files_(files), file_name_(std::move(file_name)) {}

void WindowStateStore::load() {
  WindowStateMap loaded;
  if (auto dir = files_.app_data_dir()) {
    if (auto text = files_.read(*dir / path_from_utf8(file_name_), kWindowStateFileLimit)) {
      if (auto parsed = parse_window_state(*text)) loaded = std::move(*parsed);
    }
  }
  std::lock_guard lock(map_mutex_);
  map_ = std::move(loaded);
}

void WindowStateStore::restore(platform::Window& window) {
  // Window events raised while the restore runs arrive on this same thread, so the guard is a
  // flag rather than a mutex that the thread would try to lock again.
  restoring_.store(true);
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{restoring_};
  const std::string label = window.label();
  const auto saved = record(label);

  if (saved && *saved != SavedWindowState{}) {
    if (!window.set_decorated(saved->decorated)) return;
    if (auto position = restore_position(*saved, window.monitors())) {
      if (!window.set_position(*position)) return;
    }
    // A zero size means none was ever recorded; a 0×0 window would be lost to the user.
    if (saved->width > 0 && saved->height > 0) {
      if (!window.set_inner_size({saved->width, saved->height})) return;
    }
    if (saved->visible) {
      if (!window.show()) return;
      (void)window.focus();
    }
    return;
  }

  auto size = window.inner_size();
  if (!size) return;
  auto position = window.outer_position();
  if (!position) return;
  auto visible = window.is_visible();
  if (!visible) return;
  auto decorated = window.is_decorated();
  if (!decorated) return;

  SavedWindowState fresh;
  fresh.width = size->width;
  fresh.height = size->height;
  fresh.x = position->x;
  fresh.y = position->y;
  fresh.visible = *visible;
  fresh.decorated = *decorated;
  {
    std::lock_guard lock(map_mutex_);
    map_[label] = fresh;
  }
  if (!window.show()) return;
  (void)window.focus();
}

void WindowStateStore::moved(platform::Window& window, platform::PhysicalPosition position) {
  // The moves a restore causes are its own, not the user's.
  if (restoring_.load()) return;

  auto minimized = window.is_minimized();
  if (!minimized || *minimized) return;
  // What a window reports as it is hidden, or while it is, is not a place on the screen.
  auto visible = window.is_visible();
  if (!visible || !*visible) return;

  {
    std::lock_guard lock(map_mutex_);
    auto it = map_.find(window.label());
    if (it == map_.end()) return;
    it->second.prev_x = it->second.x;
    it->second.prev_y = it->second.y;
    it->second.x = position.x;
    it->second.y = position.y;
  }
  changed();
}

void WindowStateStore::resized(platform::Window& window, platform::PhysicalSize size) {
  if (restoring_.load()) return;

  auto maximized = window.is_maximized();
  if (!maximized || *maximized) return;
  auto minimized = window.is_minimized();
  if (!minimized || *minimized) return;
  auto visible = window.is_visible();
  if (!visible || !*visible) return;

  {
    std::lock_guard lock(map_mutex_);
    auto it = map_.find(window.label());
    if (it == map_.end()) return;
    it->second.width = size.width;
    it->second.height = size.height;
  }
  changed();
}

void WindowStateStore::visibility_changed(platform::Window& window, bool visible) {
  if (restoring_.load()) return;
  {
    std::lock_guard lock(map_mutex_);
    auto it = map_.find(window.label());
    if (it == map_.end()) return;
    it->second.visible = visible;
  }
  changed();
}

void WindowStateStore::write_after_changes(platform::Windows& windows, Schedule schedule) {
  windows_ = &windows;
  schedule_ = std::move(schedule);
}

void WindowStateStore::changed() {
  if (!schedule_ || windows_ == nullptr) return;
  // Only the write of the last change goes ahead; the earlier ones find a newer change.
  const std::uint64_t change = ++changes_;
  schedule_(kWindowStateWriteDelay, [this, change] {
    if (change == changes_) save(*windows_);
  });
}

namespace {

// Step 4: the record of `window` brought up to date. A failing read leaves the record alone.
bool update_record(std::mutex& map_mutex, WindowStateMap& map, platform::Window& window) {
  auto reading = read_window(window);
  if (!reading) return false;
  std::lock_guard lock(map_mutex);
  auto it = map.find(window.label());
  if (it == map.end()) return true;
  auto& record = it->second;
  record.decorated = reading->decorated;
  record.visible = reading->visible;
  if (reading->size) {
    record.width = reading->size->width;
    record.height = reading->size->height;
  }
  if (reading->position) {
    record.x = reading->position->x;
    record.y = reading->position->y;
  }
  return true;
}

}  // namespace

void WindowStateStore::close_requested(platform::Window& window) { (void)update_record(map_mutex_, map_, window); }

void WindowStateStore::save(platform::Windows& windows) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(map_mutex_);
    for (const auto& entry : map_) labels.push_back(entry.first);
  }
  for (const auto& label : labels) {
    platform::Window* window = windows.find(label);
    if (window == nullptr) continue;
    // A half-read state would overwrite a good file with a worse one.
    if (!update_record(map_mutex_, map_, *window)) return;
  }
  save_known();
}

void WindowStateStore::save_known() {
  auto dir = files_.app_data_dir();
  if (!dir) return;
  std::string text;
  {
    std::lock_guard lock(map_mutex_);
    text = format_window_state(map_);
  }
  (void)files_.write_atomically(*dir / path_from_utf8(file_name_), text);
}

std::optional<SavedWindowState> WindowStateStore::record(const std::string& label) const {
  std::lock_guard lock(map_mutex_);
  auto it = map_.find(label);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zelk
