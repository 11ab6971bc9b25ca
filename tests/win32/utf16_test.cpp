// The Windows backend's own UTF-8 to UTF-16 conversion (the registry's text values): malformed
// UTF-8 becomes one U+FFFD per byte that starts no well-formed sequence, so nothing that is not
// text is written into a value, and the text around it is kept.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/win32/utf16.h"

namespace zelk::platform::win32 {
namespace {

TEST(Utf16FromUtf8, MalformedBytesBecomeOneReplacementEach) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong form of '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},                   // cut short at the end
      {"\x80" "A\xE2\x82\xAC", u"\uFFFD" "A\u20AC"},     // a stray continuation byte, then text
      {"\xFF" "\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},  // never a lead byte; then a pair
  };
  for (const auto& [utf8, utf16] : cases) EXPECT_EQ(utf16_from_utf8(utf8), utf16) << utf8;
}

TEST(Utf8FromUtf16, TextComesBackAndLoneSurrogatesAreRefused) {
  EXPECT_EQ(utf8_from_utf16(u"젤크 \U0001F600"), "젤크 \xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_from_utf16(u""), "");
  EXPECT_FALSE(utf8_from_utf16(std::u16string(1, char16_t{0xD83D})));
  EXPECT_FALSE(utf8_from_utf16(std::u16string{char16_t{0xDE00}, u'a'}));
}

}  // namespace
}  // namespace zelk::platform::win32
