// The page's context menu as the program shows it, and the undo and redo keys: the engine's
// menu entries relabelled or left out as the core says, the program's own undo and redo in an
// editable field's menu, and spelling suggestions the core finds worth offering.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/page_editing.h"

namespace zelk::platform::gtk {

// Rewrites `menu` in place before it is shown. With `expose`, the labels it ends with are also
// put on `window` as a property, for the desktop tests to read.
void rewrite_page_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                       const PageEditing& editing, GtkWidget* window, bool expose);

// Undoes or redoes in the view when the core names the key an editing step; true when it did.
bool run_edit_key(WebKitWebView* view, const PageEditing& editing, const KeyStroke& press);

}  // namespace zelk::platform::gtk
