// Icon pictures with GdkPixbuf: the overlay, scaling and the tray's pixel order.
#include "platform/gtk/icon_image.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace zelk::platform::gtk {

// The size check keeps GdkPixbuf from reading past the pixels: a 16×16 image needs exactly 1024
// bytes. Widening before multiplying avoids a 32-bit overflow.
PixbufPtr pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return {};
  // Copies the pixels, so the pixbuf does not depend on the image's lifetime.
  g_autoptr(GBytes) bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  auto pixbuf = PixbufPtr::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           static_cast<int>(image.width),
                                                           static_cast<int>(image.height),
                                                           static_cast<int>(image.width * 4)));
  return pixbuf;
}

// An unusable overlay yields the plain copy, and a null base yields null; the base itself is never
// drawn on.
PixbufPtr with_overlay(GdkPixbuf* base, const RgbaImage& overlay) {
  if (base == nullptr) return {};
  auto out = PixbufPtr::adopt(gdk_pixbuf_add_alpha(base, FALSE, 0, 0, 0));
  auto dot = pixbuf_from_rgba(overlay);
  if (!out || !dot) return out;
  const int width = gdk_pixbuf_get_width(out.get());
  const int height = gdk_pixbuf_get_height(out.get());
  // A 48×32 base gives a 16-pixel square at (32, 16). The lower bound of 1 covers a base one pixel
  // wide or high, where halving gives 0.
  const int size = std::max(1, std::min(width, height) / 2);
  const int x = width - size;
  const int y = height - size;
  // The position is passed twice: first as the area to draw in, then as the offset that puts the
  // overlay's own corner there. A 64×32 overlay on a 16-pixel square scales by 0.25 and 0.5, so it
  // is stretched to fit.
  gdk_pixbuf_composite(dot.get(), out.get(), x, y, size, size, x, y, static_cast<double>(size) / overlay.width,
                       static_cast<double>(size) / overlay.height, GDK_INTERP_BILINEAR, 255);
  return out;
}

PixbufPtr scaled(GdkPixbuf* base, int size) {
  if (base == nullptr || size <= 0) return {};
  return PixbufPtr::adopt(gdk_pixbuf_scale_simple(base, size, size, GDK_INTERP_BILINEAR));
}

std::vector<std::uint8_t> argb32_pixels(GdkPixbuf* pixbuf) {
  std::vector<std::uint8_t> out;
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return out;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows may end in padding, so they are stepped by the stride and not by width times channels.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + static_cast<std::size_t>(x) * channels;
      // R, G, B, A of 10, 20, 30, 40 becomes 40, 10, 20, 30. Without alpha there is no fourth byte
      // to read, and the pixel counts as opaque.
      out.insert(out.end(), {alpha ? p[3] : guint8{255}, p[0], p[1], p[2]});
    }
  }
  return out;
}

bool set_window_icon(GtkWindow* window, std::string_view png, const std::optional<RgbaImage>& overlay) {
  auto base = pixbuf_from_png(png);
  if (!base) return false;
  if (overlay) {
    // If the overlay cannot be drawn at all, the plain picture stays the icon.
    if (auto marked = with_overlay(base.get(), *overlay)) base = std::move(marked);
  }
  gtk_window_set_icon(window, base.get());
  return true;
}

}  // namespace zelk::platform::gtk
