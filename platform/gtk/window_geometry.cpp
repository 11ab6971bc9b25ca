// Window geometry in physical pixels.
#include "platform/gtk/window_geometry.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace zelk::platform::gtk {

// Reads sizes and positions from GTK in logical pixels and multiplies them by a whole scale factor
// on the way out; move_to and resize_to divide by it on the way in. Window values use the factor
// from window_scale, while work areas and monitor areas use the monitor's own. Centring and
// resize_to_logical stay in logical pixels and convert nothing. No state is kept between calls, so
// a change of scale shows at the next one.
double window_scale(GtkWindow* window) {
  if (window == nullptr) return 1;
  const int factor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return factor > 0 ? factor : 1;
}

// At factor 2, a window of 800 by 600 logical pixels gives 1600 by 1200. Negative results become 0
// before the cast to unsigned, which would otherwise wrap them to huge numbers.
PhysicalSize inner_size_of(GtkWindow* window) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const double factor = window_scale(window);
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, std::lround(width * factor))),
                      static_cast<std::uint32_t>(std::max(0L, std::lround(height * factor)))};
}

PhysicalPosition outer_position_of(GtkWindow* window) {
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  const double factor = window_scale(window);
  return PhysicalPosition{static_cast<std::int32_t>(std::lround(x * factor)),
                          static_cast<std::int32_t>(std::lround(y * factor))};
}

// The factor is a double, so the division keeps its fraction, and floor rounds towards the left
// and top on both sides of zero: x = -3 at factor 2 gives -1.5 and then -2, where a plain cast
// would give -1.
void move_to(GtkWindow* window, PhysicalPosition position) {
  const double factor = window_scale(window);
  gtk_window_move(window, static_cast<int>(std::floor(position.x / factor)),
                  static_cast<int>(std::floor(position.y / factor)));
}

Status resize_to(GtkWindow* window, PhysicalSize size) {
  if (size.width == 0 || size.height == 0) return fail("empty size");
  const double factor = window_scale(window);
  // A small size can round to nothing, so the result is held at 1 or more: 1 pixel at factor 3 is
  // 0.33, which rounds to 0 and becomes 1.
  gtk_window_resize(window, std::max(1, static_cast<int>(std::lround(size.width / factor))),
                    std::max(1, static_cast<int>(std::lround(size.height / factor))));
  return ok();
}

Status resize_to_logical(GtkWindow* window, LogicalSize size) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(size.width >= 1) || !(size.height >= 1)) return fail("empty size");
  gtk_window_resize(window, static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
  return ok();
}

Status center_on_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return fail("no monitor");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // Half the spare room goes on each side: an area 1920 wide and a window 800 wide give an offset
  // of 560. A window larger than the area gets offset 0 and starts at the area's corner.
  gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
  return ok();
}

std::optional<MonitorRect> work_area_of(GtkWindow* window) {
  if (window == nullptr) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is mapped its GDK window says nothing useful about the monitor, so the
  // position GTK holds for it picks one instead.
  if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return MonitorRect{area.x * factor, area.y * factor, static_cast<std::uint32_t>(std::max(0, area.width) * factor),
                     static_cast<std::uint32_t>(std::max(0, area.height) * factor)};
}

FrameExtents frame_extents_of(GtkWindow* window) {
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk);
  const int height = gdk_window_get_height(gdk);
  const int factor = gdk_window_get_scale_factor(gdk) > 0 ? gdk_window_get_scale_factor(gdk) : 1;
  // A negative margin counts as 0; the others are scaled to physical pixels.
  auto part = [factor](int value) { return static_cast<std::uint32_t>(std::max(0, value) * factor); };
  // The order is left, right, top, bottom. With a frame at x 100 and 820 wide around content at x
  // 110 and 800 wide, left is 10 and right is 920 - 910 = 10.
  return FrameExtents{part(x - frame.x), part(frame.x + frame.width - (x + width)), part(y - frame.y),
                      part(frame.y + frame.height - (y + height))};
}

std::vector<MonitorRect> monitor_areas(GtkWindow* window) {
  std::vector<MonitorRect> rects;
  GdkDisplay* display = window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  if (display == nullptr) return rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Monitors may differ in scale, so each is converted by its own factor: x 1920 and width 1280
    // at factor 2 become 3840 and 2560.
    const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    rects.push_back(MonitorRect{area.x * factor, area.y * factor, static_cast<std::uint32_t>(area.width * factor),
                                static_cast<std::uint32_t>(area.height * factor)});
  }
  return rects;
}

}  // namespace zelk::platform::gtk
