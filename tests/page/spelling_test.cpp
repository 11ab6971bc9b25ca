#include "src/page/spelling.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(Spelling, TheUserLanguagesOnceEachWithEnglishBesideWhereItHelps) {
  struct Case {
    std::vector<std::string> locales;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // The Korean dictionary takes every Latin word: English beside it would mark nothing.
      {{"ko_KR.UTF-8", "ko_KR", "ko.UTF-8", "ko", "C"}, {"ko_KR"}},
      {{"ja_JP.UTF-8", "ja_JP", "ko_KR", "C"}, {"ja_JP", "ko_KR"}},
      {{"ko_KR.UTF-8", "ko_KR", "ko", "en_GB", "en", "C"}, {"ko_KR", "en_GB"}},
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"}, {"de_DE", "en_US"}},
      {{"ko", "C"}, {"ko"}},
      {{"ja_JP.UTF-8", "ja_JP", "ja", "C"}, {"ja_JP", "en_US"}},
      {{"en_US.UTF-8", "en_US", "en", "C"}, {"en_US"}},
      {{"C.UTF-8", "C", "POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
      {{"../../etc", "de_AT", "x y"}, {"de_AT", "en_US"}},  // never a path or other text
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_languages(c.locales), c.expected) << c.locales.size();
}

// What the English dictionary answers for a Korean word ("W, Y, w, y, A, B, ...") is dropped;
// real words, of any script and length, stay.
TEST(Spelling, LoneLatinLettersAreNoSuggestion) {
  struct Case {
    const char* suggestion;
    bool useful;
  };
  const Case cases[] = {
      {"W", false}, {"y", false}, {" A ", false}, {"", false}, {"  ", false},
      {"world", true}, {"he'll", true}, {"RD", true}, {"가방", true}, {"집", true}, {"가방 ㄴ", true}, {"7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_suggestion_useful(c.suggestion), c.useful) << c.suggestion;
}

}  // namespace
}  // namespace zelk
