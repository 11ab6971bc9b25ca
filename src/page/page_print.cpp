// The page's print requests.
#include "src/page/page_print.h"

#include "src/app/app.h"

namespace zelk {

bool page_may_print(App& app) {
  platform::Window* window = app.main_window();
  if (window == nullptr) return false;
  auto visible = window->is_visible();
  auto minimized = window->is_minimized();
  return visible && *visible && minimized && !*minimized;
}

}  // namespace zelk
