// Icon pictures for the desktop: RGBA images as pixbufs, an overlay drawn onto an icon's
// lower-right corner, the window icon with it, and the ARGB32 pixmaps of the tray's D-Bus
// protocol.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/pixbuf.h"
#include "platform/image.h"

typedef struct _GtkWindow GtkWindow;

namespace zelk::platform::gtk {

using PixbufPtr = GObjectPtr<GdkPixbuf>;

// Null for an image whose pixels do not match its size.
PixbufPtr pixbuf_from_rgba(const RgbaImage& image);

// A copy of `base` (with an alpha channel) with `overlay` scaled to half its size over the
// lower-right corner.
PixbufPtr with_overlay(GdkPixbuf* base, const RgbaImage& overlay);

// `base` scaled to size × size.
PixbufPtr scaled(GdkPixbuf* base, int size);

// The pixels as ARGB32 in network byte order (A, R, G, B per pixel), rows from the top.
std::vector<std::uint8_t> argb32_pixels(GdkPixbuf* pixbuf);

// Sets the window's icon: the picture `png`, with `overlay` drawn onto it when there is one.
// false when `png` is no picture.
bool set_window_icon(GtkWindow* window, std::string_view png, const std::optional<RgbaImage>& overlay);

}  // namespace zelk::platform::gtk
