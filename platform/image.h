// A small picture handed to the desktop: a badge dot, an icon overlay.
#pragma once

#include <cstdint>
#include <vector>

namespace zelk::platform {

// Rows from the top, 4 bytes per pixel in the order red, green, blue, alpha; alpha not
// premultiplied. `pixels` holds width × height × 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const RgbaImage&) const = default;
};

}  // namespace zelk::platform
