// A GTK window's geometry in physical pixels, as the core counts them: GTK works in logical
// (application) pixels, the core in device pixels.
#pragma once

#include <optional>
#include <vector>

#include "platform/result.h"
#include "platform/main_window.h"

typedef struct _GtkWindow GtkWindow;

namespace zelk::platform::gtk {

// The window's scale factor (1 when unknown).
double window_scale(GtkWindow* window);

PhysicalSize inner_size_of(GtkWindow* window);
PhysicalPosition outer_position_of(GtkWindow* window);

void move_to(GtkWindow* window, PhysicalPosition position);
Status resize_to(GtkWindow* window, PhysicalSize size);
Status resize_to_logical(GtkWindow* window, LogicalSize size);

// Centres the window in the work area of its monitor (else the primary or first monitor).
Status center_on_monitor(GtkWindow* window);

// The work area of the window's monitor (the one at its position before it is shown, else the
// primary), in physical pixels.
std::optional<MonitorRect> work_area_of(GtkWindow* window);

// The window manager's frame around a shown window; zero before it is known.
FrameExtents frame_extents_of(GtkWindow* window);

// Every monitor's area in physical pixels; `window` may be null (the default display).
std::vector<MonitorRect> monitor_areas(GtkWindow* window);

}  // namespace zelk::platform::gtk
