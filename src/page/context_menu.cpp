// The entries of the page's context menu.
#include "src/page/context_menu.h"

#include <string>

#include "src/app/texts.h"

namespace zelk {

// Turns one entry of the engine's menu into a choice: drop it, or keep it under a text from the
// program's own table. There is no state, so each entry is decided alone. History and loading
// entries are dropped, known ones get their text through one helper, and the rest fall out of the
// switch to a default-built choice.
platform::MenuEntryChoice context_menu_entry(platform::MenuEntry entry) {
  using platform::MenuEntry;
  // Copies the text into a string the choice owns and sets keep in one place, so a case below only
  // has to name its text.
  auto label = [](std::string_view text) { return platform::MenuEntryChoice{.keep = true, .label = std::string(text)}; };
  switch (entry) {
    case MenuEntry::Back:
    case MenuEntry::Forward:
    case MenuEntry::Stop:
    case MenuEntry::Reload:
      return {.keep = false, .label = {}};
    case MenuEntry::Undo: return label(texts::kMenuUndo);
    case MenuEntry::Redo: return label(texts::kMenuRedo);
    case MenuEntry::Cut: return label(texts::kMenuCut);
    case MenuEntry::Copy: return label(texts::kMenuCopy);
    case MenuEntry::Paste: return label(texts::kMenuPaste);
    case MenuEntry::PasteAsPlainText: return label(texts::kMenuPasteAsPlainText);
    case MenuEntry::Delete: return label(texts::kMenuDelete);
    case MenuEntry::SelectAll: return label(texts::kMenuSelectAll);
    case MenuEntry::InsertEmoji: return label(texts::kMenuInsertEmoji);
    case MenuEntry::InputMethods: return label(texts::kMenuInputMethods);
    case MenuEntry::Unicode: return label(texts::kMenuUnicode);
    case MenuEntry::OpenLink: return label(texts::kMenuOpenLink);
    case MenuEntry::OpenLinkInNewWindow: return label(texts::kMenuOpenLinkInNewWindow);
    case MenuEntry::DownloadLink: return label(texts::kMenuDownloadLink);
    case MenuEntry::CopyLink: return label(texts::kMenuCopyLink);
    case MenuEntry::OpenImageInNewWindow: return label(texts::kMenuOpenImageInNewWindow);
    case MenuEntry::DownloadImage: return label(texts::kMenuDownloadImage);
    case MenuEntry::CopyImage: return label(texts::kMenuCopyImage);
    case MenuEntry::CopyImageAddress: return label(texts::kMenuCopyImageAddress);
    case MenuEntry::NoGuessesFound: return label(texts::kMenuNoGuessesFound);
    case MenuEntry::IgnoreSpelling: return label(texts::kMenuIgnoreSpelling);
    case MenuEntry::LearnSpelling: return label(texts::kMenuLearnSpelling);
    // Named instead of a default label, so a compiler's switch warning can still point out an
    // enumerator that has no case.
    case MenuEntry::Other: break;
  }
  // Here the member defaults of MenuEntryChoice decide, not the helper above.
  return {};
}

}  // namespace zelk
