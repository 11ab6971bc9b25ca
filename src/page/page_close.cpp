// Which page may close the main window with window.close().
#include "src/page/page_close.h"

#include "platform/main_window.h"
#include "src/app/settings.h"
#include "src/base/url.h"
#include "src/page/navigation.h"
#include "src/page/page_events.h"

namespace zelk {

bool page_close_closes_window(const std::string& url, const Settings& settings) {
  auto parsed = parse_url(url);
  return parsed && is_app_origin(*parsed, settings);
}

std::string page_close_script(const Settings& settings) {
  // The parser keeps no default port, so this is the origin as the page serialises it.
  std::string origin;
  if (auto app = parse_url(settings.app_url)) origin = app->origin();
  // An app address without an origin matches no page: then no page may close the window.
  return std::string(kPageCloseScript) + "(" + json_string_literal(origin) + ", " +
         json_string_literal(platform::kPageCloseEvent) + ");";
}

}  // namespace zelk
