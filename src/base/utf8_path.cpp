// Paths from UTF-8 text and back, through the standard library's char8_t conversions.
#include "src/base/utf8_path.h"

namespace zelk {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zelk
