// The colour emoji stylesheet's parts: which characters it takes from the colour font, which
// installed font it takes them from, and the stylesheet's text.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/emoji_style.h"

namespace zelk::platform::gtk {
namespace {

bool in_ranges(const std::vector<CodePointRange>& ranges, char32_t c) {
  for (const auto& range : ranges)
    if (range.first <= c && c <= range.last) return true;
  return false;
}

TEST(EmojiStyle, TakesOnlyTheCharactersWhoseDefaultPresentationIsEmoji) {
  const auto ranges = emoji_presentation_ranges();
  struct Case {
    char32_t c;
    bool emoji;
  };
  const Case cases[] = {
      {0x1F600, true},   // 😀
      {0x1F44D, true},   // 👍
      {0x1F3FD, true},   // skin tone modifier
      {0x1F1F0, true},   // regional indicator (flags)
      {0x231A, true},    // ⌚
      {0x2615, true},    // ☕
      {0x26A1, true},    // ⚡
      {0x2705, true},    // ✅
      {0x2B50, true},    // ⭐
      {0x1FAE8, true},   // 🫨 (Unicode 15)
      {U'0', false},     {U'9', false}, {U'#', false}, {U'*', false}, {U'A', false}, {U' ', false},
      {0x00A9, false},   // ©
      {0x00AE, false},   // ®
      {0x2122, false},   // ™
      {0x2194, false},   // ↔
      {0x203C, false},   // ‼
      {0x263A, false},   // ☺ (text by default)
      {0x2764, false},   // ❤ (text by default)
      {0x2714, false},   // ✔
      {0xD55C, false},   // 한
      {0x200D, false},   // zero width joiner
      {0xFE0F, false},   // emoji presentation selector
      {0x20E3, false},   // combining keycap
  };
  for (const auto& c : cases) EXPECT_EQ(in_ranges(ranges, c.c), c.emoji) << std::hex << static_cast<unsigned>(c.c);
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
}

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

TEST(EmojiStyle, FindsTheColourFontAndNoMonochromeOne) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::filesystem::path noto = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (!std::filesystem::exists(dejavu) || !std::filesystem::exists(noto))
    GTEST_SKIP() << "needs fonts-dejavu-core and fonts-noto-color-emoji";
  // DejaVu Sans has a black-and-white 😀: a font with the glyph is not enough.
  std::unique_ptr<FcConfig, ConfigDeleter> monochrome(FcConfigCreate());
  ASSERT_TRUE(FcConfigAppFontAddFile(monochrome.get(), reinterpret_cast<const FcChar8*>(dejavu.c_str())));
  EXPECT_EQ(colour_emoji_family(monochrome.get()), std::nullopt);

  std::unique_ptr<FcConfig, ConfigDeleter> both(FcConfigCreate());
  ASSERT_TRUE(FcConfigAppFontAddFile(both.get(), reinterpret_cast<const FcChar8*>(dejavu.c_str())));
  ASSERT_TRUE(FcConfigAppFontAddFile(both.get(), reinterpret_cast<const FcChar8*>(noto.c_str())));
  EXPECT_EQ(colour_emoji_family(both.get()), "Noto Color Emoji");

  // The system's own configuration, as the program uses it.
  EXPECT_EQ(colour_emoji_family(), "Noto Color Emoji");
}

TEST(EmojiStyle, EveryFamilyTheEngineSearchesGetsBothFacesOnce) {
  const GenericFamilies families{.standard = "sans-serif", .sans_serif = "sans-serif", .serif = "Odd \"Serif\"\\",
                                 .monospace = "monospace"};
  const std::string sheet = emoji_style_sheet("Colour \"E\"", families, {{0x231A, 0x231B}, {0x1F600, 0x1F600}});
  const std::string faces[][2] = {
      {"\"sans-serif\"", "\"sans-serif\""},
      {"\"-webkit-sans-serif\"", "\"sans-serif\""},
      {"\"Odd \\\"Serif\\\"\\\\\"", "\"Odd \\\"Serif\\\"\\\\\""},
      {"\"-webkit-serif\"", "\"Odd \\\"Serif\\\"\\\\\""},
      {"\"monospace\"", "\"monospace\""},
      {"\"-webkit-monospace\"", "\"monospace\""},
  };
  std::string expected;
  for (const auto& [name, system] : faces) {
    const std::string styles = "font-weight: 1 1000; font-style: oblique -90deg 90deg; font-stretch: 50% 200%;";
    // The system font first, so that the colour face, defined later, is tried first.
    expected += "@font-face { font-family: " + name + "; src: local(" + system + "); " + styles + " }\n";
    expected += "@font-face { font-family: " + name +
                "; src: local(\"Colour \\\"E\\\"\"); unicode-range: U+231A-231B, U+1F600; " + styles + " }\n";
  }
  EXPECT_EQ(sheet, expected);
}

}  // namespace
}  // namespace zelk::platform::gtk
