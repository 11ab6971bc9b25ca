// Key events of grabbed keys → reports: lock modifiers ignored, releases matched by keycode
// whatever modifiers are down then, repeats reported as presses of the held combination, and
// the repeat pairs of a server without detectable auto-repeat taken for the held key.
#include "platform/gtk/x11_key_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::platform::gtk {
namespace {

constexpr std::uint16_t kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kMod2 = 16, kMod4 = 64;
constexpr std::uint16_t kButton1 = 256;
constexpr std::uint8_t kP = 33, kM = 58, kF9 = 75, kA = 38;

X11Grab grab(std::uint32_t id, std::uint8_t keycode, std::uint16_t modifiers) {
  return {.shortcut = {.modifiers = 0, .id = id, .key = keycode - 8u}, .keycode = keycode, .modifiers = modifiers};
}

X11KeyEvent press(std::uint8_t keycode, std::uint16_t state, std::uint32_t time = 0) {
  return {.press = true, .keycode = keycode, .state = state, .time = time};
}
X11KeyEvent release(std::uint8_t keycode, std::uint16_t state, std::uint32_t time = 0) {
  return {.press = false, .keycode = keycode, .state = state, .time = time};
}

std::vector<std::string> names(const std::vector<ShortcutReport>& reports) {
  std::vector<std::string> out;
  for (const auto& r : reports) {
    EXPECT_EQ(r.shortcut.id, r.event.id);
    out.push_back(std::to_string(r.event.id) + (r.event.state == ShortcutState::Pressed ? " down" : " up"));
  }
  return out;
}

TEST(X11KeyReports, Table) {
  struct Case {
    const char* name;
    std::vector<X11KeyEvent> events;
    std::vector<std::string> reports;
  };
  // 1 = Ctrl+Shift+P, 2 = F9, 3 = Ctrl+M, 4 = Ctrl+Shift+M.
  const std::vector<Case> cases = {
      {"press and release", {press(kP, kControl | kShift), release(kP, kControl | kShift)}, {"1 down", "1 up"}},
      {"locks on", {press(kF9, kLock | kMod2), release(kF9, kLock | kMod2)}, {"2 down", "2 up"}},
      {"a button held", {press(kF9, kButton1), release(kF9, 0)}, {"2 down", "2 up"}},
      {"Ctrl let go before the key", {press(kP, kControl | kShift), release(kP, kShift)}, {"1 down", "1 up"}},
      {"detectable auto-repeat", {press(kP, kControl | kShift, 1), press(kP, kControl | kShift, 700),
                                  press(kP, kControl | kShift, 740), release(kP, kControl | kShift, 900)},
       {"1 down", "1 down", "1 down", "1 up"}},
      {"repeat pairs without it", {press(kF9, 0, 1), release(kF9, 0, 700), press(kF9, 0, 700),
                                   release(kF9, 0, 740), press(kF9, 0, 740), release(kF9, 0, 900)},
       {"2 down", "2 down", "2 down", "2 up"}},
      // While a grab is active every key comes here; only registered combinations count.
      {"other keys typed meanwhile", {press(kF9, 0), press(kA, 0), release(kA, 0), release(kF9, 0)}, {"2 down", "2 up"}},
      {"other modifiers", {press(kP, kControl | kShift | kMod4), press(kF9, kMod1), press(kP, kControl)}, {}},
      {"release without a press", {release(kP, kControl | kShift)}, {}},
      // Shift let go while M repeats: the repeats stay the held Ctrl+Shift+M, never Ctrl+M.
      {"modifiers change during a hold", {press(kM, kControl | kShift), press(kM, kControl), release(kM, kControl)},
       {"4 down", "4 down", "4 up"}},
      {"the same key with other modifiers", {press(kM, kControl), release(kM, kControl)}, {"3 down", "3 up"}},
      {"two keys overlapping", {press(kF9, 0), press(kP, kControl | kShift), release(kF9, kControl | kShift),
                                release(kP, kControl | kShift)},
       {"2 down", "1 down", "2 up", "1 up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X11KeyReports reports;
    reports.set_lock_bits(kLock | kMod2);
    reports.add(grab(1, kP, kControl | kShift));
    reports.add(grab(2, kF9, 0));
    reports.add(grab(3, kM, kControl));
    reports.add(grab(4, kM, kControl | kShift));
    EXPECT_EQ(names(reports.feed(c.events)), c.reports);
  }
}

TEST(X11KeyReports, ARemovedCombinationEndsItsHold) {
  X11KeyReports reports;
  reports.add(grab(2, kF9, 0));
  EXPECT_EQ(names(reports.feed(std::vector{press(kF9, 0)})), std::vector<std::string>{"2 down"});
  reports.remove(2);
  EXPECT_TRUE(reports.feed(std::vector{release(kF9, 0), press(kF9, 0)}).empty());
  // Grabbed again: a new hold starts with the next press.
  reports.add(grab(2, kF9, 0));
  EXPECT_EQ(names(reports.feed(std::vector{press(kF9, 0), release(kF9, 0)})),
            (std::vector<std::string>{"2 down", "2 up"}));
}

TEST(X11KeyReports, LockVariantsAreEverySubset) {
  EXPECT_EQ(lock_variants(0), std::vector<std::uint16_t>{0});
  EXPECT_EQ(lock_variants(kLock | kMod2), (std::vector<std::uint16_t>{0, kLock, kMod2, kLock | kMod2}));
  EXPECT_EQ(lock_variants(kLock | kMod2 | 32).size(), 8u);
}

}  // namespace
}  // namespace zelk::platform::gtk
