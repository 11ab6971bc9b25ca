// The app origin's pages play sound without the user's gesture; others keep the default.
#include "src/page/sound.h"

#include "src/base/url.h"
#include "src/page/navigation.h"

namespace zelk {

bool sound_allowed(std::string_view url, const Settings& settings) {
  auto parsed = parse_url(url);
  return parsed && is_app_origin(*parsed, settings);
}

}  // namespace zelk
