// The app page's microphone rate script, bound to the app origin.
#include "src/lib/microphone_rate.h"

#include "src/lib/page_events.h"
#include "src/lib/settings.h"
#include "src/lib/url.h"

namespace zelk {

std::string microphone_rate_script(const Settings& settings) {
  // The origin as the page serialises it: scheme, host, and the port only where it is not the
  // scheme's default (the parser keeps no default port).
  std::string origin;
  if (auto app = parse_url(settings.app_url); app && app->host) {
    origin = app->scheme + "://" + *app->host;
    if (app->port) {
      origin += ':';
      origin += std::to_string(*app->port);
    }
  }
  // An app address without an origin matches no page: the script then does nothing.
  return std::string(kMicrophoneRateScript) + "(" + json_string_literal(origin) + ", " +
         std::to_string(kMicrophoneSampleRate) + ");";
}

}  // namespace zelk
