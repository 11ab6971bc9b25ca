// The page's context menu: which of the engine's entries stay and the labels they show.
#pragma once

#include "platform/page_editing.h"

namespace zelk {

// Going back, forward, stopping and reloading mean little in a messenger and are left out;
// every other standard entry stays, with the program's Korean label (the engine's catalogue
// lacks several). Entries the program does not know keep the engine's label.
platform::MenuEntryChoice context_menu_entry(platform::MenuEntry entry);

}  // namespace zelk
