// The page's print requests.
#include "src/page/page_print.h"

#include "src/app/app.h"

namespace zelk {

// Decides when the page may print, and supplies the script that wraps its print call. A visibility
// or minimized state the window cannot tell counts as a no.
bool page_may_print(App& app) {
  platform::Window* window = app.main_window();
  if (window == nullptr) return false;
  auto visible = window->is_visible();
  auto minimized = window->is_minimized();
  return visible && *visible && minimized && !*minimized;
}

// `inside` is set only around the engine's call, so the script's own two events pass `hold`. The
// `finally` sends afterprint even when printing throws.
std::string print_events_script() {
  return R"((function () {
  var print = window.print, inside = false;
  function hold(e) { if (inside && e.isTrusted) e.stopImmediatePropagation(); }
  window.addEventListener('beforeprint', hold, true);
  window.addEventListener('afterprint', hold, true);
  window.print = function () {
    if (inside) return;
    window.dispatchEvent(new Event('beforeprint'));
    inside = true;
    try { print.call(window); } finally {
      inside = false;
      window.dispatchEvent(new Event('afterprint'));
    }
  };
})();)";
}

}  // namespace zelk
