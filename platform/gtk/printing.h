// The print dialog for the view's page, modal to the window, for the page's own print request
// and for the program's print key alike.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace zelk::platform::gtk {

// Runs the dialog and returns when it is closed (printed or cancelled).
void run_print_dialog(WebKitPrintOperation* operation, GtkWindow* parent);
// A new print operation for the page in `view`, through the same dialog.
void print_view(GtkWidget* view, GtkWindow* parent);

}  // namespace zelk::platform::gtk
