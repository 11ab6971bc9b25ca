// The unread badge. The dot's alpha is computed in single precision so that every build draws
// the same pixels.
#include "src/notify/badge.h"

#include <algorithm>
#include <cmath>

#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/notify/badge_state.h"

namespace zelk::notify {

namespace {

constexpr std::uint8_t kDotRed = 0xF0;
constexpr std::uint8_t kDotGreen = 0x52;
constexpr std::uint8_t kDotBlue = 0x6A;

}  // namespace

std::int64_t shown_count(std::int64_t count) { return std::clamp<std::int64_t>(count, 0, kMaxShownCount); }

std::string badge_tooltip(std::int64_t count) {
  if (count < 1) return std::string(texts::kTrayTooltip);
  return std::string(texts::kBadgeTooltipPrefix) + std::to_string(shown_count(count)) +
         std::string(texts::kBadgeTooltipSuffix);
}

platform::RgbaImage badge_dot() {
  platform::RgbaImage dot{.width = kBadgeDotSize, .height = kBadgeDotSize, .pixels = {}};
  dot.pixels.reserve(kBadgeDotSize * kBadgeDotSize * 4);
  for (std::uint32_t y = 0; y < kBadgeDotSize; ++y) {
    for (std::uint32_t x = 0; x < kBadgeDotSize; ++x) {
      const float dx = static_cast<float>(x) - 15.5f;
      const float dy = static_cast<float>(y) - 15.5f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float a = std::clamp(16.0f - d, 0.0f, 1.0f);
      const float alpha = std::clamp(a * 255.0f, 0.0f, 255.0f);
      dot.pixels.insert(dot.pixels.end(), {kDotRed, kDotGreen, kDotBlue, static_cast<std::uint8_t>(alpha)});
    }
  }
  return dot;
}

std::optional<platform::OverlayIcon> badge_overlay(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return platform::OverlayIcon{.image = badge_dot(), .description = badge_tooltip(count)};
}

std::int64_t badge_count(std::int64_t count) { return count >= 1 ? shown_count(count) : 0; }

namespace {

// Puts `shown` on the tray, the window and the launcher.
void show_badge(App& app, std::int64_t shown) {
  auto& platform = app.platform();
  const std::optional<platform::RgbaImage> dot = shown >= 1 ? std::optional(badge_dot()) : std::nullopt;

  if (platform::TrayIcon* icon = app.tray_icon()) {
    (void)icon->set_tooltip(badge_tooltip(shown));
    (void)icon->set_overlay(dot);
  }
  if (platform::Window* window = app.main_window()) (void)window->set_overlay_icon(badge_overlay(shown));
  // Docks and task managers show the count itself.
  (void)platform.launcher_count->set_count(shown);
}

void show_wanted_badge(App& app) {
  notify::BadgeState& state = app.badge();
  std::int64_t shown = 0;
  {
    std::lock_guard lock(state.mutex);
    state.update_queued = false;
    if (state.wanted == state.shown) return;
    shown = state.shown = state.wanted;
  }
  show_badge(app, shown);
}

}  // namespace

void set_badge(App& app, std::int64_t count) {
  notify::BadgeState& state = app.badge();
  {
    std::lock_guard lock(state.mutex);
    state.wanted = badge_count(count);
    // A page that repeats its count costs nothing; one that changes it often costs one update
    // per turn of the main loop.
    if (state.update_queued || state.wanted == state.shown) return;
    state.update_queued = true;
  }
  app.platform().shell->post_to_main([&app] { show_wanted_badge(app); });
}

}  // namespace zelk::notify
