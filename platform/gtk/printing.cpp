// Printing the view's page through the toolkit's print dialog.
#include "platform/gtk/printing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"

namespace zelk::platform::gtk {

void run_print_dialog(WebKitPrintOperation* operation, GtkWindow* parent) {
  webkit_print_operation_run_dialog(operation, parent);
}

void print_view(GtkWidget* view, GtkWindow* parent) {
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  run_print_dialog(operation.get(), parent);
}

}  // namespace zelk::platform::gtk
