// Hot keys with their releases, driven by SendInput from inside the test (the only input Wine
// delivers to hot keys and the keyboard hook), and the parse of accelerators to keys.
#include "platform/win32/global_shortcuts.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/win32/shortcut_keys.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;

void pump(std::chrono::milliseconds how_long) {
  const auto end = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(5ms);
  }
}

void key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
  pump(60ms);
}

struct Seen {
  std::uint32_t id;
  ShortcutState state;
  bool operator==(const Seen&) const = default;
};

TEST(Win32GlobalShortcuts, APressAndItsReleaseOnceEachPerHold) {
  Win32GlobalShortcuts shortcuts;
  std::vector<Seen> seen;
  shortcuts.set_handler([&](const Shortcut&, const ShortcutEvent& event) { seen.push_back({event.id, event.state}); });
  auto ptt = shortcuts.parse("Ctrl+Shift+KeyM");
  auto f13 = shortcuts.parse("F13");
  ASSERT_TRUE(ptt && f13);
  std::optional<Status> answer;
  shortcuts.register_shortcut(*ptt, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  shortcuts.register_shortcut(*f13, {"mute", "마이크 음소거"}, [&](Status s) { answer = s; });
  ASSERT_TRUE(*answer);

  key(VK_CONTROL, true);
  key(VK_SHIFT, true);
  key('M', true);
  key('M', true);  // the keyboard's repeat while held
  key('M', true);
  key('M', false);
  key(VK_SHIFT, false);
  key(VK_CONTROL, false);
  key(VK_F13, true);
  key(VK_F13, false);
  key('M', true);  // without its modifiers: nothing
  key('M', false);
  EXPECT_EQ(seen, (std::vector<Seen>{{ptt->id, ShortcutState::Pressed},
                                     {ptt->id, ShortcutState::Released},
                                     {f13->id, ShortcutState::Pressed},
                                     {f13->id, ShortcutState::Released}}));

  // Released combinations report nothing more; a key held while it is released never reports
  // its release.
  seen.clear();
  key(VK_F13, true);
  ASSERT_TRUE(shortcuts.unregister_shortcut(*f13));
  key(VK_F13, false);
  ASSERT_TRUE(shortcuts.unregister_shortcut(*ptt));
  EXPECT_FALSE(shortcuts.unregister_shortcut(*ptt));
  key(VK_CONTROL, true);
  key(VK_SHIFT, true);
  key('M', true);
  key('M', false);
  key(VK_SHIFT, false);
  key(VK_CONTROL, false);
  EXPECT_EQ(seen, (std::vector<Seen>{{f13->id, ShortcutState::Pressed}}));
}

TEST(Win32GlobalShortcuts, ACombinationAnotherHolderHasIsRefused) {
  auto shortcut = parse_shortcut("Ctrl+Alt+KeyK");
  ASSERT_TRUE(shortcut);
  // Another holder of the same combination.
  ASSERT_TRUE(RegisterHotKey(nullptr, 0x3000, MOD_CONTROL | MOD_ALT, shortcut->key));
  Win32GlobalShortcuts shortcuts;
  std::optional<Status> answer;
  shortcuts.register_shortcut(*shortcut, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_NE(answer->error().message.find("1409"), std::string::npos) << answer->error();
  UnregisterHotKey(nullptr, 0x3000);
  shortcuts.register_shortcut(*shortcut, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
  EXPECT_TRUE(*answer);
}

TEST(ShortcutKeys, CodesAreKeysByTheirPlace) {
  struct Case {
    const char* accelerator;
    std::uint32_t modifiers;
    std::uint32_t vk;  // with the US layout of the test prefix
  };
  const Case cases[] = {
      {"Ctrl+Shift+KeyM", kShortcutCtrl | kShortcutShift, 'M'},
      {"Alt+Shift+Ctrl+KeyZ", kShortcutCtrl | kShortcutShift | kShortcutAlt, 'Z'},
      {"F13", 0, VK_F13},
      {"F24", 0, VK_F24},
      {"Ctrl+Digit0", kShortcutCtrl, '0'},
      {"Ctrl+Backquote", kShortcutCtrl, VK_OEM_3},
      {"Ctrl+Slash", kShortcutCtrl, VK_OEM_2},
      {"Alt+Numpad5", kShortcutAlt, VK_NUMPAD5},
      {"Ctrl+NumpadAdd", kShortcutCtrl, VK_ADD},
      {"Ctrl+Space", kShortcutCtrl, VK_SPACE},
      {"Shift+ArrowUp", kShortcutShift, VK_UP},
      {"Ctrl+PageDown", kShortcutCtrl, VK_NEXT},
      {"Pause", 0, VK_PAUSE},
  };
  std::set<std::uint32_t> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    auto shortcut = parse_shortcut(c.accelerator);
    ASSERT_TRUE(shortcut) << shortcut.error();
    EXPECT_EQ(shortcut->modifiers, c.modifiers);
    EXPECT_EQ(shortcut->key, c.vk);
    EXPECT_LT(shortcut->id, 0xC000u);
    EXPECT_TRUE(ids.insert(shortcut->id).second);
  }
  for (const char* bad : {"", "Ctrl+", "Ctrl+Ctrl+KeyA", "Meta+KeyA", "KeyAA", "Ctrl+Shift", "ctrl+KeyA"})
    EXPECT_FALSE(parse_shortcut(bad)) << bad;
  EXPECT_EQ(hotkey_modifiers(kShortcutCtrl | kShortcutAlt), unsigned(MOD_NOREPEAT | MOD_CONTROL | MOD_ALT));
}

}  // namespace
}  // namespace zelk::platform::win32
