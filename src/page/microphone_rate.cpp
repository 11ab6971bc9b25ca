// The app page's microphone rate script, bound to the app origin.
#include "src/page/microphone_rate.h"

#include "src/page/page_events.h"
#include "src/app/settings.h"
#include "src/base/url.h"

namespace zelk {

std::string microphone_rate_script(const Settings& settings) {
  // The parser keeps no default port, so this is the origin as the page serialises it.
  std::string origin;
  if (auto app = parse_url(settings.app_url)) origin = app->origin();
  // An app address without an origin matches no page: the script then does nothing.
  return std::string(kMicrophoneRateScript) + "(" + json_string_literal(origin) + ", " +
         std::to_string(kMicrophoneSampleRate) + ");";
}

}  // namespace zelk
