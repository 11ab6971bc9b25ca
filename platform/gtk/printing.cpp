// Printing the view's page through the toolkit's print dialog.
#include "platform/gtk/printing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

void run_print_dialog(WebKitPrintOperation* operation, GtkWindow* parent) {
  webkit_print_operation_run_dialog(operation, parent);
}

}  // namespace zelk::platform::gtk
