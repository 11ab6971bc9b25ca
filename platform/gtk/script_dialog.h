// The page's alert, confirm, prompt and beforeunload questions as the program's own GTK
// dialogs, modal to the window, answered to the engine when the user closes them.
#pragma once

#include <functional>

#include "platform/main_window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace zelk::platform::gtk {

// What the engine's dialog asks, for the core.
ScriptDialogRequest describe_script_dialog(WebKitScriptDialog* dialog);

// Shows `answer`'s dialog for the engine's `dialog` without blocking the main loop, or answers
// it at once (accepted) when `answer.ask` is false. `answered(accepted)` runs once the engine has
// its answer. `expose_text` (test builds): the texts also go on the dialog's window as the
// property _ZELK_TEST_DIALOG, as the program's other dialogs do.
void run_script_dialog(WebKitScriptDialog* dialog, GtkWindow* parent, const ScriptDialogAnswer& answer,
                       bool expose_text, std::function<void(bool accepted)> answered);

}  // namespace zelk::platform::gtk
