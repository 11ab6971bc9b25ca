// Editing in the page as the core decides it: the context menu's entries (the engine's standard
// ones by what they do, and the program's own undo and redo), which spelling suggestions are
// shown, and the undo and redo keys.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/main_window.h"

namespace zelk::platform {

enum class MenuEntry {
  Back, Forward, Stop, Reload,
  Undo, Redo,
  Cut, Copy, Paste, PasteAsPlainText, Delete, SelectAll, InsertEmoji, InputMethods, Unicode,
  OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLink,
  OpenImageInNewWindow, DownloadImage, CopyImage, CopyImageAddress,
  NoGuessesFound, IgnoreSpelling, LearnSpelling,
  Other,  // anything else the engine offers: kept as it is
};

struct MenuEntryChoice {
  bool keep = true;
  std::string label;  // empty: the engine's own label
};

enum class EditStep { Undo, Redo };

struct PageEditing {
  std::function<MenuEntryChoice(MenuEntry)> menu_entry;
  // A spell checker's suggestion worth offering.
  std::function<bool(std::string_view suggestion)> suggestion_useful;
  // A key the page left alone that steps the editing history.
  std::function<std::optional<EditStep>(const KeyStroke&)> edit_key;
};

}  // namespace zelk::platform
