// A page's full screen (a video, a call): the window's size limits are lifted while it lasts,
// so the window can fill the monitor, and its size, place and limits are put back however it
// ends (the page, Escape, a navigation, the web process ending, the window manager).
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkGeometry GdkGeometry;
typedef struct _GdkEventWindowState GdkEventWindowState;

namespace zelk::platform::gtk {

class FullScreen {
 public:
  // `hints` are the window's limits (minimum and maximum size) outside full screen.
  FullScreen(GtkWidget* window, GtkWidget* view, const GdkGeometry& hints);
  ~FullScreen();

  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  void entered();
  void left();
  // The page's document is gone (its process ended, another document replaced it): the engine
  // may never say that its full screen ended.
  void page_gone();
  void window_state_changed(const GdkEventWindowState& event);

 private:
  void restore();

  GtkWidget* window_;
  GtkWidget* view_;
  int min_width_, min_height_, max_width_, max_height_;
  int width_ = 0, height_ = 0;  // the window's size before full screen
  int x_ = 0, y_ = 0;           // and its place
  bool active_ = false;         // entered, and the window's own size and limits not yet back
  bool shown_ = false;          // the window manager has made the window full screen
  bool restoring_ = false;      // left full screen; the window manager has not yet confirmed it
};

}  // namespace zelk::platform::gtk
