// When the user last clicked, typed or touched in a widget: a fact some of the page's requests
// are decided on.
#pragma once

#include <cstdint>
#include <optional>

typedef struct _GtkWidget GtkWidget;

namespace zelk::platform::gtk {

class UserInput {
 public:
  explicit UserInput(GtkWidget* widget);
  ~UserInput();

  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

  // Seconds since the last press of a button or key or touch in the widget; none before the first.
  std::optional<double> seconds_since_input() const;

  // Whether the widget's top-level window has the keyboard focus.
  bool window_focused() const;

  void seen();

 private:
  GtkWidget* widget_;
  std::optional<std::int64_t> last_us_;
};

}  // namespace zelk::platform::gtk
