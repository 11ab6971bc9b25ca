// The keys the program handles for the page when the page leaves them alone: reload (F5,
// Ctrl+R; Ctrl+Shift+R without the cache), zoom (Ctrl+plus, Ctrl+minus, Ctrl+0), undo/redo,
// find (Ctrl+F, F3 and Shift+F3, Ctrl+G and Ctrl+Shift+G) and print (Ctrl+P); and the page zoom,
// remembered in the program's own state file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/main_window.h"
#include "platform/page_editing.h"

namespace zelk {

class App;

enum class KeyCommand {
  Reload,
  ReloadBypassingCache,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Find,
  FindNext,
  FindPrevious,
  Print,
};

std::optional<KeyCommand> key_command(const platform::KeyStroke& press);

// Undo (Ctrl+Z) and redo (Ctrl+Shift+Z, Ctrl+Y) in editable content, where the engine leaves
// them to the program that shows it.
std::optional<platform::EditStep> edit_step_key(const platform::KeyStroke& press);

// The zoom levels the keys step through, as browsers offer them.
inline constexpr double kZoomLevels[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;

// The next level up (`steps` > 0) or down from `level`; a level between two steps goes to the
// neighbouring one. Stays within the smallest and largest level.
double step_zoom(double level, int steps);

inline constexpr std::string_view kPageStateFile = ".page-state.json";
// The most the file is read at; a larger one is broken and reads as the default.
inline constexpr std::size_t kPageStateFileLimit = 4 * 1024;

// {"zoom": 1.25}. A missing, damaged or out-of-range value reads as 1.
double parse_page_zoom(std::string_view text);
std::string format_page_state(double zoom);

// The page's zoom across runs: read at start-up, written (atomically) whenever it changes.
class PageZoom {
 public:
  explicit PageZoom(platform::Files& files) : files_(files) {}
  void load();
  double level() const { return level_; }
  // Sets and stores it; false when it did not change.
  bool set(double level);

 private:
  platform::Files& files_;
  double level_ = 1.0;
};

// The main window's handler for a key the page did not handle: true when the program used it.
bool handle_page_key(App& app, const platform::KeyStroke& press);

// The engine zoomed the page by itself (Ctrl+wheel, pinch): that is the remembered zoom from
// now on, as the keys' is, kept within the keys' smallest and largest level (the page is put
// back within them).
void page_zoom_changed(App& app, double level);

}  // namespace zelk
