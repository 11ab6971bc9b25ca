// PNG bytes to a pixbuf through the toolkit's image loader.
#include "platform/gtk/pixbuf.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zelk::platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from_png(std::string_view png) {
  if (png.empty()) return {};
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return {};
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closing is needed in any case; it completes the image when the bytes were whole.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return {};
  return retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace zelk::platform::gtk
