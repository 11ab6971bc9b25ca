#include "src/page/spelling.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(Spelling, TheUserLanguagesOnceEachWithEnglishBeside) {
  struct Case {
    std::vector<std::string> locales;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"ko_KR.UTF-8", "ko_KR", "ko.UTF-8", "ko", "C"}, {"ko_KR", "en_US"}},
      {{"ko_KR.UTF-8", "ko_KR", "ko", "en_GB", "en", "C"}, {"ko_KR", "en_GB"}},
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"}, {"de_DE", "en_US"}},
      {{"ko", "C"}, {"ko", "en_US"}},
      {{"en_US.UTF-8", "en_US", "en", "C"}, {"en_US"}},
      {{"C.UTF-8", "C", "POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
      {{"../../etc", "ko_KR", "x y"}, {"ko_KR", "en_US"}},  // never a path or other text
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_languages(c.locales), c.expected) << c.locales.size();
}

}  // namespace
}  // namespace zelk
