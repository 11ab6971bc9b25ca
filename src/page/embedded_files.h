// The files compiled into the program: the start page, the error page and the icon, served
// under the program's own scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

inline constexpr std::string_view kStartPagePath = "/index.html";
// The application icon, for the program's own pages.
inline constexpr std::string_view kIconPath = "/icon.png";

// The application icon (PNG) compiled in for the window and the tray; empty when the build
// has none.
std::string_view embedded_icon_png();

// The start page as compiled in, compressed (zlib format).
std::string_view embedded_page_compressed();

// The expanded content of an embedded file, or nothing for a path the program does not have.
std::optional<std::string> embedded_file(std::string_view path);

// Expands zlib-format data; nothing when it is corrupt or cut short.
std::optional<std::string> inflate_bytes(std::string_view compressed);

}  // namespace zelk
