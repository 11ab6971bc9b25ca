// Which pages may play sound without the user's gesture.
#include "src/page/sound.h"

#include <gtest/gtest.h>

#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

// The allowed rows share https, the app host in either case, and port 443, written or implied.
// Unlike the command permission, the embedded scheme is refused here, and so is text that does not
// parse as an address.
TEST(SoundAllowed, OnlyTheAppOriginsPages) {
  const Settings settings = production_settings();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.zelk.kr/", true},
      {"https://app.zelk.kr/chat/42?x=1#m", true},
      {"https://app.zelk.kr:443/", true},
      {"https://APP.ZELK.KR/", true},
      {"http://app.zelk.kr/", false},
      {"https://app.zelk.kr:8443/", false},
      {"https://api.zelk.kr/", false},
      {"https://evil.app.zelk.kr/", false},
      {"https://app.zelk.kr.evil.example/", false},
      {"https://accounts.google.com/", false},
      {"zelk://start/", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  // EXPECT lets the loop go on, so one run reports every wrong row by its url.
  for (const auto& c : cases) EXPECT_EQ(sound_allowed(c.url, settings), c.allowed) << c.url;
}

}  // namespace
}  // namespace zelk
