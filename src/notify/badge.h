// The unread badge: the tray tooltip with the count and the dot over the program's icon.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "platform/image.h"
#include "platform/main_window.h"

namespace zelk {
class App;

// The set_badge command's arguments: the unread count the page reports.
struct SetBadgeArgs {
  std::int64_t count = 0;
};

}  // namespace zelk

namespace zelk::notify {

inline constexpr std::int64_t kMaxShownCount = 99;
inline constexpr std::uint32_t kBadgeDotSize = 32;

// The count as shown: 0 to 99.
std::int64_t shown_count(std::int64_t count);

// "ZELK · 안 읽은 알림 {shown}개" for a count of 1 or more, otherwise "ZELK".
std::string badge_tooltip(std::int64_t count);

// The 32 × 32 dot: a filled disc with a soft rim one pixel wide.
platform::RgbaImage badge_dot();

// What the window's taskbar button shows for `count`: the dot, described by the counted tooltip
// text, for a count of 1 or more; nothing (no overlay) otherwise.
std::optional<platform::OverlayIcon> badge_overlay(std::int64_t count);

// The count a badge for `count` shows: 0 (no badge) to 99.
std::int64_t badge_count(std::int64_t count);

// The work behind the page command, once the caller has passed its origin check (main
// thread). A count that shows what is shown already does nothing; the others are shown on the
// main loop's next turn, the last one asked for in that turn only. Every failure is ignored.
void set_badge(App& app, std::int64_t count);

}  // namespace zelk::notify
