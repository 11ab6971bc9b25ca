// The page's alert, confirm, prompt and beforeunload questions as the program's own dialogs:
// which texts they show, and when a question is not asked at all.
#pragma once

#include "platform/main_window.h"

namespace zelk {

// The page's text stays the page's; title and buttons are the program's. A beforeunload
// question is asked only while the window is on screen: hidden in the tray nobody would see
// it, and a quit must go on, so it is answered "leave".
platform::ScriptDialogAnswer answer_script_dialog(const platform::ScriptDialogRequest& request);

}  // namespace zelk
