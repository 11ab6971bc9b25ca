// The main window's find bar: a text field over the view with the engine's find controller
// behind it (next, previous, the count of matches; Escape closes it).
#pragma once

#include <functional>
#include <string>

#include "platform/main_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

namespace zelk::platform::gtk {

class FindBar {
 public:
  // `key` gets the keys the text field leaves alone (F3, Ctrl+P, ...): true when used.
  FindBar(GtkWidget* view, FindBarSetup setup, std::function<std::string(unsigned)> matches_text,
          std::function<bool(const GdkEventKey*)> key);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar, for the window to place above the view; hidden until a find key opens it.
  GtkWidget* widget() const { return bar_; }
  void step(FindStep step);
  void close();

  struct Signals;
  friend struct Signals;

 private:
  void open();
  void search();
  void show_count(const std::string& text, bool failed);

  GtkWidget* view_;
  FindBarSetup setup_;
  std::function<std::string(unsigned)> matches_text_;
  std::function<bool(const GdkEventKey*)> key_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  bool searching_ = false;  // the controller holds the entry's text
};

}  // namespace zelk::platform::gtk
