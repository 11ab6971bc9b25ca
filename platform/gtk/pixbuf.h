// Images for the toolkit: compiled-in PNG bytes as a pixbuf.
#pragma once

#include <string_view>

#include "platform/gtk/gobject_ptr.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace zelk::platform::gtk {

// Null for empty or undecodable bytes.
GObjectPtr<GdkPixbuf> pixbuf_from_png(std::string_view png);

}  // namespace zelk::platform::gtk
