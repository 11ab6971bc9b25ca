// Colour emoji in the page: a user stylesheet that draws the characters whose default
// presentation is emoji in the installed colour emoji font, in the engine's default and generic
// font families, and leaves every other character to the font it had.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _FcConfig FcConfig;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zelk::platform::gtk {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The font families of the view's settings that the page reaches without naming a font.
struct GenericFamilies {
  std::string standard;
  std::string sans_serif;
  std::string serif;
  std::string monospace;
};

// The characters whose default presentation is emoji (Unicode's Emoji_Presentation), as the
// engine's own Unicode library knows them.
std::vector<CodePointRange> emoji_presentation_ranges();

// The family name of the first colour font that fontconfig gives for emoji and that has 😀, or
// nothing where no colour emoji font is installed. `config` null is the process's configuration.
std::optional<std::string> colour_emoji_family(FcConfig* config = nullptr);

// The stylesheet: for each family the engine looks up for the default and the generic families,
// a face of the system's font of that family for every character and, before it, a face of
// `emoji_family` for `emoji` alone.
std::string emoji_style_sheet(std::string_view emoji_family, const GenericFamilies& families,
                              const std::vector<CodePointRange>& emoji);

// Adds the stylesheet for the families of `settings` to `manager`, where a colour emoji font is
// installed; otherwise leaves the page as the engine draws it.
void add_emoji_style(WebKitUserContentManager* manager, WebKitSettings* settings);

}  // namespace zelk::platform::gtk
