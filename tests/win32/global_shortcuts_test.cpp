// Hot keys with their releases, driven by SendInput from inside the test (the only input Wine
// delivers to hot keys and the keyboard hook), and the keys and identifiers of combinations.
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

// The key as the keyboard would send it, and nothing done about it yet.
void send_key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

void key(WORD vk, bool down) {
  send_key(vk, down);
  pump(60ms);
}

struct Seen {
  std::uint32_t id;
  ShortcutState state;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.id << (seen.state == ShortcutState::Pressed ? " pressed" : " released");
}

TEST(Win32GlobalShortcuts, APressAndItsReleaseOnceEachPerHold) {
  Win32GlobalShortcuts shortcuts;
  std::vector<Seen> seen;
  shortcuts.set_handler([&](const Shortcut&, const ShortcutEvent& event) { seen.push_back({event.id, event.state}); });
  auto ptt = shortcuts.shortcut_for({kShortcutCtrl | kShortcutShift, "KeyM"});
  auto f13 = shortcuts.shortcut_for({0, "F13"});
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
  Win32GlobalShortcuts shortcuts;
  auto shortcut = shortcuts.shortcut_for({kShortcutCtrl | kShortcutAlt, "KeyK"});
  ASSERT_TRUE(shortcut);
  // Another holder of the same combination.
  ASSERT_TRUE(RegisterHotKey(nullptr, 0x3000, MOD_CONTROL | MOD_ALT, shortcut->key));
  std::optional<Status> answer;
  shortcuts.register_shortcut(*shortcut, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_NE(answer->error().message.find("1409"), std::string::npos) << answer->error();
  UnregisterHotKey(nullptr, 0x3000);
  shortcuts.register_shortcut(*shortcut, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
  EXPECT_TRUE(*answer);
}


// Ctrl+Shift+M registered, its handler recording what it hears; the check runs by the timer
// every `period`.
struct Registered {
  explicit Registered(std::chrono::milliseconds period) : shortcuts(period) {
    shortcuts.set_handler([this](const Shortcut&, const ShortcutEvent& event) { seen.push_back({event.id, event.state}); });
    auto made = shortcuts.shortcut_for({kShortcutCtrl | kShortcutShift, "KeyM"});
    EXPECT_TRUE(made);
    ptt = *made;
    std::optional<Status> answer;
    shortcuts.register_shortcut(ptt, {"ptt", "눌러서 말하기"}, [&](Status s) { answer = s; });
    EXPECT_TRUE(answer && *answer);
  }
  void press() {
    key(VK_CONTROL, true);
    key(VK_SHIFT, true);
    key('M', true);
  }
  void release() {
    key('M', false);
    key(VK_SHIFT, false);
    key(VK_CONTROL, false);
  }
  // The hook gone as Windows takes it away: without a word to the facility.
  void remove_hook() { ASSERT_TRUE(UnhookWindowsHookEx(shortcuts.keyboard_hook_handle())); }
  // `holds` presses, each with its release, and a last press still held.
  std::vector<Seen> expect(int holds, bool held = false) const {
    std::vector<Seen> expected;
    for (int i = 0; i < holds; ++i) {
      expected.push_back({ptt.id, ShortcutState::Pressed});
      expected.push_back({ptt.id, ShortcutState::Released});
    }
    if (held) expected.push_back({ptt.id, ShortcutState::Pressed});
    return expected;
  }

  Win32GlobalShortcuts shortcuts;
  Shortcut ptt;
  std::vector<Seen> seen;
};

// The timer out of the way: the test runs the check itself.
constexpr std::chrono::hours kNoTimer{1};

TEST(Win32GlobalShortcuts, AReleaseARemovedHookMissedIsReportedOnceAndTheHookComesBack) {
  Registered keys(kNoTimer);
  keys.press();
  keys.remove_hook();
  keys.release();
  EXPECT_EQ(keys.seen, keys.expect(0, true));  // the fault: the microphone stays open
  keys.shortcuts.check_keys();
  keys.shortcuts.check_keys();
  EXPECT_EQ(keys.seen, keys.expect(1));
  ASSERT_NE(keys.shortcuts.keyboard_hook_handle(), nullptr);

  // The hook in place again hears the next hold's release by itself.
  keys.press();
  keys.release();
  EXPECT_EQ(keys.seen, keys.expect(2));
}

TEST(Win32GlobalShortcuts, AHookRemovedBetweenHoldsIsMadeAgainAtThePress) {
  Registered keys(kNoTimer);
  keys.press();
  keys.release();
  keys.remove_hook();
  // No check runs: the press itself shows that the hook saw nothing, and the new hook hears
  // the release.
  keys.press();
  keys.release();
  EXPECT_EQ(keys.seen, keys.expect(2));
}

TEST(Win32GlobalShortcuts, ThePressedKeyIsNotReleasedTwice) {
  Registered keys(kNoTimer);
  // A held key stays held through the checks.
  keys.press();
  keys.shortcuts.check_keys();
  EXPECT_EQ(keys.seen, keys.expect(0, true));
  // The check finds the key up before the hook's word of it is handled: that word comes late
  // and is dropped.
  send_key('M', false);
  keys.shortcuts.check_keys();
  EXPECT_EQ(keys.seen, keys.expect(1));
  pump(60ms);
  keys.shortcuts.check_keys();
  EXPECT_EQ(keys.seen, keys.expect(1));
  key(VK_SHIFT, false);
  key(VK_CONTROL, false);
  // The hook was not at fault: it hears the next hold as before.
  keys.press();
  keys.release();
  EXPECT_EQ(keys.seen, keys.expect(2));
}

// Under Wine, a low-level hook whose thread does not answer in about two seconds is passed over
// for that key (and stays): its release is lost to the hook as on Windows, where the hook may
// go too. The main thread busy past that, as behind a slow task, and the timer doing the rest.
TEST(Win32GlobalShortcuts, AReleaseTheBusyHookMissedComesFromTheTimer) {
  Registered keys(20ms);
  keys.press();
  pump(300ms);  // checks while held report nothing
  EXPECT_EQ(keys.seen, keys.expect(0, true));
  std::thread keyboard([] { send_key('M', false); });
  std::this_thread::sleep_for(3s);
  keyboard.join();
  pump(300ms);
  EXPECT_EQ(keys.seen, keys.expect(1));
  key(VK_SHIFT, false);
  key(VK_CONTROL, false);

  // Missed once more, with the hook removed.
  keys.press();
  keys.remove_hook();
  keys.release();
  pump(300ms);
  EXPECT_EQ(keys.seen, keys.expect(2));

  // What the hook hears again: a press and its release.
  keys.press();
  keys.release();
  pump(300ms);
  EXPECT_EQ(keys.seen, keys.expect(3));
}

TEST(ShortcutKeys, CodesAreKeysByTheirPlace) {
  struct Case {
    KeyCombination combination;
    std::uint32_t vk;  // with the US layout of the test prefix
  };
  const Case cases[] = {
      {{kShortcutCtrl | kShortcutShift, "KeyM"}, 'M'},
      {{kShortcutCtrl | kShortcutShift | kShortcutAlt, "KeyZ"}, 'Z'},
      {{0, "F13"}, VK_F13},
      {{0, "F24"}, VK_F24},
      {{kShortcutCtrl, "Digit0"}, '0'},
      {{kShortcutCtrl, "Backquote"}, VK_OEM_3},
      {{kShortcutCtrl, "Slash"}, VK_OEM_2},
      {{kShortcutAlt, "Numpad5"}, VK_NUMPAD5},
      {{kShortcutCtrl, "NumpadAdd"}, VK_ADD},
      {{kShortcutCtrl, "Space"}, VK_SPACE},
      {{kShortcutShift, "ArrowUp"}, VK_UP},
      {{kShortcutCtrl, "PageDown"}, VK_NEXT},
      {{0, "Pause"}, VK_PAUSE},
  };
  Win32GlobalShortcuts shortcuts;
  std::set<std::uint32_t> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combination.code);
    auto shortcut = shortcuts.shortcut_for(c.combination);
    ASSERT_TRUE(shortcut) << shortcut.error();
    EXPECT_EQ(shortcut->modifiers, c.combination.modifiers);
    EXPECT_EQ(shortcut->key, c.vk);
    EXPECT_LT(shortcut->id, 0xC000u);
    EXPECT_TRUE(ids.insert(shortcut->id).second);
  }
  const KeyCombination missing[] = {{kShortcutCtrl, ""}, {0, "KeyAA"}, {kShortcutCtrl, "Shift"}, {0, "Meta"},
                                    {kShortcutCtrl | 1u << 3, "KeyA"}};
  for (const KeyCombination& bad : missing) EXPECT_FALSE(shortcuts.shortcut_for(bad)) << bad.code;
  EXPECT_EQ(hotkey_modifiers(kShortcutCtrl | kShortcutAlt), unsigned(MOD_NOREPEAT | MOD_CONTROL | MOD_ALT));
}

}  // namespace
}  // namespace zelk::platform::win32
