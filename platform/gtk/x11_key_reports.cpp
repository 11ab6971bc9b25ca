// Key events of grabbed keys → press and release reports.
#include "platform/gtk/x11_key_reports.h"

#include <algorithm>
#include <iterator>

namespace zelk::platform::gtk {

std::vector<std::uint16_t> lock_variants(std::uint16_t lock_bits) {
  // Counting down through the submasks of lock_bits visits each exactly once.
  std::vector<std::uint16_t> variants{0};
  for (std::uint16_t subset = lock_bits; subset != 0; subset = (subset - 1) & lock_bits) variants.push_back(subset);
  std::sort(variants.begin(), variants.end());
  return variants;
}

void X11KeyReports::add(const X11Grab& grab) {
  remove(grab.shortcut.id);
  grabs_.push_back(grab);
}

void X11KeyReports::remove(std::uint32_t id) {
  std::erase_if(grabs_, [id](const X11Grab& g) { return g.shortcut.id == id; });
  std::erase_if(down_, [id](const auto& held) { return held.second.id == id; });
}

std::vector<ShortcutReport> X11KeyReports::feed(std::span<const X11KeyEvent> events) {
  std::vector<ShortcutReport> reports;
  for (auto it = events.begin(); it != events.end(); ++it) {
    const X11KeyEvent& event = *it;
    if (!event.press) {
      // A server that cannot leave auto-repeat detectable sends a release and a press with one
      // timestamp for each repeat: the key is still held.
      const auto next = std::next(it);
      if (next != events.end() && next->press && next->keycode == event.keycode && next->time == event.time) continue;
      auto held = down_.find(event.keycode);
      if (held == down_.end()) continue;
      reports.push_back({held->second, {held->second.id, ShortcutState::Released}});
      down_.erase(held);
      continue;
    }
    if (auto held = down_.find(event.keycode); held != down_.end()) {
      reports.push_back({held->second, {held->second.id, ShortcutState::Pressed}});
      continue;
    }
    const std::uint16_t modifiers = event.state & kX11ModifierBits & ~lock_bits_;
    auto grab = std::find_if(grabs_.begin(), grabs_.end(), [&](const X11Grab& g) {
      return g.keycode == event.keycode && g.modifiers == modifiers;
    });
    if (grab == grabs_.end()) continue;  // another key typed while a grab is active
    down_[event.keycode] = grab->shortcut;
    reports.push_back({grab->shortcut, {grab->shortcut.id, ShortcutState::Pressed}});
  }
  return reports;
}

}  // namespace zelk::platform::gtk
