// Icons from the program's PNG picture: decoded through WIC, the overlay drawn onto the lower
// right corner, and made into an HICON.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/image.h"

namespace zelk::platform::win32 {

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// The picture scaled to `size` × `size`; nothing for bytes that are no picture.
std::optional<RgbaImage> decode_png(std::string_view png, std::uint32_t size);

// `overlay` drawn over `base` (source-over), its lower right corner on the base's.
RgbaImage with_overlay(const RgbaImage& base, const RgbaImage& overlay);

UniqueIcon icon_from_rgba(const RgbaImage& image);

}  // namespace zelk::platform::win32
