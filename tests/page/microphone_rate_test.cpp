// The app page's microphone rate script is bound to the app origin as the page itself writes
// its origin (location.origin), or the script would never act.
#include <gtest/gtest.h>

#include "src/page/microphone_rate.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

TEST(MicrophoneRate, BoundToTheAppOriginAsThePageWritesIt) {
  struct Case {
    std::string app_url;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"https://app.zelk.kr", R"(("https://app.zelk.kr", 48000);)"},
      {"https://app.zelk.kr/", R"(("https://app.zelk.kr", 48000);)"},
      {"https://app.zelk.kr:443", R"(("https://app.zelk.kr", 48000);)"},  // the default port is not written
      {"https://APP.Zelk.KR", R"(("https://app.zelk.kr", 48000);)"},
      {"https://127.0.0.1:47611", R"(("https://127.0.0.1:47611", 48000);)"},
      {"not an address", R"(("", 48000);)"},  // matches no page
  };
  for (const auto& c : cases) {
    Settings s = production_settings();
    s.app_url = c.app_url;
    const std::string script = microphone_rate_script(s);
    EXPECT_TRUE(script.starts_with(kMicrophoneRateScript)) << c.app_url;
    EXPECT_EQ(script.substr(std::string_view(kMicrophoneRateScript).size()), c.call) << c.app_url;
  }
}

}  // namespace
}  // namespace zelk
