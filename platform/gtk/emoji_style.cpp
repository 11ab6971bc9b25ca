// Colour emoji in the page. The engine takes a character from the first font of the element's
// families that has a glyph for it, and the usual system fonts (DejaVu Sans first) have
// black-and-white glyphs for many emoji, so 😀 in ordinary text is drawn without colour although
// a colour emoji font is installed. fontconfig cannot change that: the engine asks it for one
// font per family and then reads the font's own character map. What the engine does honour is
// @font-face with unicode-range: a family made of two faces, the colour font for the
// emoji-presentation characters and the system's font of the family for everything else, draws
// 😀 in colour and every other character (digits, #, ©, ™, arrows, Korean, Latin) exactly as
// before, with the same metrics, since the first face that has a space is the system font.
//
// Where the page reaches such a family: the default font (no font-family, system-ui, or only
// missing fonts) is turned into the settings' family name before the @font-face families are
// searched; a generic family written in the page (sans-serif, serif, monospace) is searched
// among them under the engine's own name for it (-webkit-sans-serif, ...) before it becomes the
// settings' family. Faces under both names cover both orders; a family the page names itself
// keeps its own fonts.
#include "platform/gtk/emoji_style.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace zelk::platform::gtk {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

constexpr char32_t kGrinningFace = 0x1F600;

// Every weight, slant and width: the system font the engine picks for the element's own
// weight and style, as it does without the face, and never a synthesised one.
constexpr std::string_view kAllStyles = "font-weight: 1 1000; font-style: oblique -90deg 90deg; font-stretch: 50% 200%;";

// A CSS string: quotes and backslashes escaped, line breaks as escapes.
std::string css_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r' || c == '\f') {
      out += c == '\n' ? "\\a " : c == '\r' ? "\\d " : "\\c ";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string unicode_range(const std::vector<CodePointRange>& ranges) {
  std::string out;
  char item[32];
  for (const auto& range : ranges) {
    if (!out.empty()) out += ", ";
    if (range.first == range.last) {
      std::snprintf(item, sizeof item, "U+%X", static_cast<unsigned>(range.first));
    } else {
      std::snprintf(item, sizeof item, "U+%X-%X", static_cast<unsigned>(range.first), static_cast<unsigned>(range.last));
    }
    out += item;
  }
  return out;
}

}  // namespace

std::vector<CodePointRange> emoji_presentation_ranges() {
  UErrorCode status = U_ZERO_ERROR;
  // Owned by ICU for the life of the process.
  const USet* set = u_getBinaryPropertySet(UCHAR_EMOJI_PRESENTATION, &status);
  std::vector<CodePointRange> ranges;
  if (U_FAILURE(status) || set == nullptr) return ranges;
  const int32_t count = uset_getRangeCount(set);
  for (int32_t i = 0; i < count; ++i) {
    UChar32 first = 0;
    UChar32 last = 0;
    status = U_ZERO_ERROR;
    // Ranges come first among a set's items, with no string to write.
    uset_getItem(set, i, &first, &last, nullptr, 0, &status);
    if (U_FAILURE(status)) continue;
    ranges.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
  }
  return ranges;
}

std::optional<std::string> colour_emoji_family(FcConfig* config) {
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcBool colour = FcFalse;
    FcCharSet* characters = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetBool(font, FC_COLOR, 0, &colour) != FcResultMatch || !colour) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
        !FcCharSetHasChar(characters, kGrinningFace))
      continue;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
    return std::string(reinterpret_cast<const char*>(family));
  }
  return std::nullopt;
}

std::string emoji_style_sheet(std::string_view emoji_family, const GenericFamilies& families,
                              const std::vector<CodePointRange>& emoji) {
  // (the family the engine searches, the system family it stands for)
  const std::pair<std::string_view, std::string_view> lookups[] = {
      {families.standard, families.standard},          {families.sans_serif, families.sans_serif},
      {"-webkit-sans-serif", families.sans_serif},     {families.serif, families.serif},
      {"-webkit-serif", families.serif},               {families.monospace, families.monospace},
      {"-webkit-monospace", families.monospace},
  };
  const std::string range = unicode_range(emoji);
  const std::string emoji_source = "local(" + css_string(emoji_family) + ")";
  std::vector<std::string_view> done;
  std::string sheet;
  for (const auto& [name, system] : lookups) {
    if (name.empty() || system.empty() || std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    const std::string family = css_string(name);
    // Of a family's faces the later one is tried first.
    sheet += "@font-face { font-family: " + family + "; src: local(" + css_string(system) + "); ";
    sheet += kAllStyles;
    sheet += " }\n";
    sheet += "@font-face { font-family: " + family + "; src: " + emoji_source + "; unicode-range: " + range + "; ";
    sheet += kAllStyles;
    sheet += " }\n";
  }
  return sheet;
}

void add_emoji_style(WebKitUserContentManager* manager, WebKitSettings* settings) {
  // The fonts and the Unicode data do not change while the program runs.
  static const std::optional<std::string> emoji_family = colour_emoji_family();
  static const std::vector<CodePointRange> emoji = emoji_presentation_ranges();
  if (!emoji_family || emoji.empty()) return;
  auto name = [](const gchar* family) { return std::string(family != nullptr ? family : ""); };
  const GenericFamilies families{.standard = name(webkit_settings_get_default_font_family(settings)),
                                 .sans_serif = name(webkit_settings_get_sans_serif_font_family(settings)),
                                 .serif = name(webkit_settings_get_serif_font_family(settings)),
                                 .monospace = name(webkit_settings_get_monospace_font_family(settings))};
  const std::string sheet = emoji_style_sheet(*emoji_family, families, emoji);
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(manager, style);
  webkit_user_style_sheet_unref(style);
}

}  // namespace zelk::platform::gtk
