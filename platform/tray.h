// The tray: one icon with an identifier, an image, a tooltip and a context menu of items, check
// items and separators; its menu choices and pointer events reach two handlers on the main
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"

namespace zelk::platform {

struct TrayMenuEntry {
  enum class Kind { Item, CheckItem, Separator };
  Kind kind = Kind::Item;
  std::string id;     // empty for a separator
  std::string label;  // shown as it is (no mnemonics)
  bool enabled = true;
  bool checked = false;  // check items only
};

struct TrayIconEvent {
  // Select: the icon chosen as a whole, from the keyboard (Enter or Space on it) or as the
  // notification area's word for a click; where a click and its Select both come, both do.
  enum class Kind { Click, DoubleClick, Enter, Move, Leave, Select };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Down, Up };
  Kind kind = Kind::Click;
  Button button = Button::Left;       // clicks only
  ButtonState state = ButtonState::Up;  // clicks only
};

struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  // The icon's picture as PNG bytes; empty, or bytes that do not decode: no picture.
  std::string_view image_png;
  std::vector<TrayMenuEntry> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& entry_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_tooltip(const std::string& text) = 0;
  // The mark of the check item `entry_id`.
  virtual Status set_checked(const std::string& entry_id, bool checked) = 0;
  // Draws `overlay` onto the icon's lower-right corner; std::nullopt brings the plain icon back.
  virtual Status set_overlay(const std::optional<RgbaImage>& overlay) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // true when a tray host is present, so a hidden window can be found again from the tray.
  virtual bool host_available() const = 0;
  // Creates an icon. A session without a tray host is no error: the icon appears when a host
  // does. Fails for a configuration that cannot be built (an identifier in use, an empty one).
  virtual Result<TrayIcon*> create(TrayIconConfig config) = 0;
  virtual TrayIcon* find(const std::string& id) = 0;
};

}  // namespace zelk::platform
