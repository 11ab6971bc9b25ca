// Reload, zoom, find and print keys, and the remembered page zoom.
#include "src/page/page_keys.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "src/app/app.h"
#include "src/page/page_print.h"
#include "src/page/page_recovery.h"

namespace zelk {

namespace {

// Key strokes become page commands here and are carried out on the main window. `key_command`
// decides from the stroke alone, and `handle_page_key` then acts on the window and the recovery
// state. Zoom changes from the keys and from the engine meet in `PageZoom::set`, which holds the
// level and stores it for `load` to read back. Levels less than 0.005 apart count as the same,
// half the 0.01 step that stored levels are rounded to.
constexpr double kSameLevel = 0.005;

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<KeyCommand> key_command(const platform::KeyStroke& press) {
  // Alt and Super combinations belong to the desktop and the page.
  if (press.alt || press.super) return std::nullopt;
  const std::string key = lower_ascii(press.key);
  if (key == "f5") return (press.ctrl || press.shift) ? KeyCommand::ReloadBypassingCache : KeyCommand::Reload;
  if (key == "f3" && !press.ctrl) return press.shift ? KeyCommand::FindPrevious : KeyCommand::FindNext;
  // The function keys are matched above this line because they work without Ctrl; everything below
  // needs it. Ctrl+F3 matches nothing and ends as no command.
  if (!press.ctrl) return std::nullopt;
  if (key == "f" && !press.shift) return KeyCommand::Find;
  if (key == "g") return press.shift ? KeyCommand::FindPrevious : KeyCommand::FindNext;
  if (key == "p" && !press.shift) return KeyCommand::Print;
  if (key == "r") return press.shift ? KeyCommand::ReloadBypassingCache : KeyCommand::Reload;
  // Plus is Shift+= on many layouts, and Ctrl+= is the same key without the Shift.
  if (key == "+" || key == "=") return KeyCommand::ZoomIn;
  if (key == "-" && !press.shift) return KeyCommand::ZoomOut;
  if (key == "0" && !press.shift) return KeyCommand::ZoomReset;
  return std::nullopt;
}

std::optional<platform::EditStep> edit_step_key(const platform::KeyStroke& press) {
  if (!press.ctrl || press.alt || press.super) return std::nullopt;
  const std::string key = lower_ascii(press.key);
  if (key == "z") return press.shift ? platform::EditStep::Redo : platform::EditStep::Undo;
  if (key == "y" && !press.shift) return platform::EditStep::Redo;
  return std::nullopt;
}

// From 1.3, one step up gives 1.5 and one step down 1.25. The tolerance keeps a level a hair off a
// listed one, such as 1.0999, from stepping to 1.1 and seeming not to move.
double step_zoom(double level, int steps) {
  if (!std::isfinite(level)) level = 1.0;
  for (; steps > 0; --steps) {
    double next = kMaxZoom;
    for (double candidate : kZoomLevels)
      if (candidate > level + kSameLevel) {
        next = candidate;
        break;
      }
    level = next;
  }
  for (; steps < 0; ++steps) {
    double next = kMinZoom;
    // There is no break as in the upward search: the levels ascend, so the last match is the
    // nearest one below. Without a match `next` stays at the smallest level.
    for (double candidate : kZoomLevels)
      if (candidate < level - kSameLevel) next = candidate;
    level = next;
  }
  return level;
}

double parse_page_zoom(std::string_view text) {
  try {
    const auto json = nlohmann::json::parse(text);
    if (!json.is_object()) return 1.0;
    auto found = json.find("zoom");
    if (found == json.end() || !found->is_number()) return 1.0;
    const double zoom = found->get<double>();
    // The tolerance at both ends accepts a limit that is slightly off, so 3.004 is returned as it
    // is, while 3.01 reads as 1.
    if (!std::isfinite(zoom) || zoom < kMinZoom - kSameLevel || zoom > kMaxZoom + kSameLevel) return 1.0;
    return zoom;
  } catch (const nlohmann::json::exception&) {
    return 1.0;
  }
}

std::string format_page_state(double zoom) {
  nlohmann::ordered_json json;
  json["zoom"] = std::round(zoom * 100) / 100;
  return json.dump(2) + "\n";
}

void PageZoom::load() {
  auto dir = files_.app_data_dir();
  if (!dir) return;
  if (auto text = files_.read(*dir / kPageStateFile, kPageStateFileLimit)) level_ = parse_page_zoom(*text);
}

// The new level holds for this run even when there is no data folder or the write fails; the
// result tells only whether the level changed.
bool PageZoom::set(double level) {
  if (std::abs(level - level_) < kSameLevel) return false;
  level_ = level;
  if (auto dir = files_.app_data_dir()) (void)files_.write_atomically(*dir / kPageStateFile, format_page_state(level));
  return true;
}

bool handle_page_key(App& app, const platform::KeyStroke& press) {
  auto command = key_command(press);
  if (!command) return false;
  platform::Window* window = app.main_window();
  if (window == nullptr) return false;
  PageZoom& zoom = app.page_zoom();
  switch (*command) {
    case KeyCommand::Reload:
    case KeyCommand::ReloadBypassingCache:
      // On the error page the key tries the failed page again.
      if (!app.page_recovery().retry_on_request()) window->reload(*command == KeyCommand::ReloadBypassingCache);
      return true;
    case KeyCommand::ZoomIn:
      // At the largest level the step returns the same value, so nothing is stored or sent to the
      // window, yet the key still counts as used.
      if (zoom.set(step_zoom(zoom.level(), 1))) window->set_zoom(zoom.level());
      return true;
    case KeyCommand::ZoomOut:
      if (zoom.set(step_zoom(zoom.level(), -1))) window->set_zoom(zoom.level());
      return true;
    case KeyCommand::ZoomReset:
      if (zoom.set(1.0)) window->set_zoom(zoom.level());
      return true;
    case KeyCommand::Find:
      return window->find_in_page(platform::FindStep::Open);
    case KeyCommand::FindNext:
      return window->find_in_page(platform::FindStep::Next);
    case KeyCommand::FindPrevious:
      return window->find_in_page(platform::FindStep::Previous);
    case KeyCommand::Print:
      window->evaluate_script(kPrintKeyScript);
      return true;
  }
  return false;
}

void page_zoom_changed(App& app, double level) {
  if (!std::isfinite(level) || level <= 0) return;
  const double kept = std::clamp(level, kMinZoom, kMaxZoom);
  app.page_zoom().set(kept);
  // This compares with the engine's level, not with the result of `set`: at a remembered 3.0, an
  // engine zoom to 5.0 changes nothing stored, but the window must still go back to 3.0.
  if (std::abs(kept - level) >= kSameLevel)
    if (platform::Window* window = app.main_window()) window->set_zoom(kept);
}

}  // namespace zelk
