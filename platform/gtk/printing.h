// The print dialog for the view's page, modal to the window.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace zelk::platform::gtk {

// Runs the dialog and returns when it is closed (printed or cancelled).
void run_print_dialog(WebKitPrintOperation* operation, GtkWindow* parent);

}  // namespace zelk::platform::gtk
