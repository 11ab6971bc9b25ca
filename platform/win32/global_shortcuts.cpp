// Hot keys and the keyboard hook that sees their release. The hook only notes and posts what it
// sees, so that it returns at once: Windows removes a low-level hook that answers too late, and
// says nothing. A timer of the facility's window therefore compares the keys as the system has
// them (GetAsyncKeyState) with what the hook saw: a held combination whose key is up is released
// there, and a hook that missed a key is made again.
#include "platform/win32/global_shortcuts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/error_text.h"
#include "platform/win32/message_window.h"
#include "platform/win32/shortcut_keys.h"

namespace zelk::platform::win32 {

namespace {

constexpr UINT kKeyUp = WM_APP + 10;
constexpr UINT_PTR kCheckTimer = 1;
constexpr wchar_t kClassName[] = L"ZELK-shortcuts";

// The hook has no context of its own: the one facility of the process.
std::atomic<HWND> g_hook_window{nullptr};

// Each virtual key as the hook last saw it (down or up). The system calls a low-level hook
// before it takes the key into its own state, so while the hook lives, a key the system has
// down the hook has seen go down, and a key it has up the hook has seen go up.
std::array<std::atomic<bool>, 256> g_seen_down{};

bool key_down(std::uint32_t vk) { return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

}  // namespace

Win32GlobalShortcuts::Win32GlobalShortcuts(std::chrono::milliseconds check_period) : check_period_(check_period) {
  window_ = create_message_window(kClassName, &Win32GlobalShortcuts::window_proc, this);
}

Win32GlobalShortcuts::~Win32GlobalShortcuts() {
  for (const auto& [id, shortcut] : registered_) UnregisterHotKey(window_, static_cast<int>(id));
  if (checking_) KillTimer(window_, kCheckTimer);
  remove_hook();
  HWND mine = window_;
  g_hook_window.compare_exchange_strong(mine, nullptr);
  if (window_ != nullptr) DestroyWindow(window_);
}

// The key is its virtual key with the current layout; the identifier (modifiers and key) stays
// inside the range RegisterHotKey takes from programs.
Result<Shortcut> Win32GlobalShortcuts::shortcut_for(const KeyCombination& combination) const {
  if ((combination.modifiers & ~kShortcutModifiers) != 0) return fail("unknown modifiers");
  const std::uint32_t key = virtual_key_of_code(combination.code);
  if (key == 0 || key > 0xFF) return fail("not a key: " + combination.code);
  return Shortcut{.modifiers = combination.modifiers, .id = (combination.modifiers << 8) | key, .key = key};  // below 0x800
}

void Win32GlobalShortcuts::register_shortcut(const Shortcut& shortcut, const ShortcutPurpose&, Done done) {
  auto answer = [&](Status status) {
    if (done) done(std::move(status));
  };
  if (window_ == nullptr) return answer(fail("no window for the hot keys"));
  if (registered_.contains(shortcut.id)) return answer(fail("registered already"));
  if (!RegisterHotKey(window_, static_cast<int>(shortcut.id), hotkey_modifiers(shortcut.modifiers), shortcut.key))
    return answer(fail("the combination is taken: " + error_text(GetLastError())));
  if (hook_ == nullptr) {
    if (auto installed = install_hook(); !installed) {
      UnregisterHotKey(window_, static_cast<int>(shortcut.id));
      return answer(std::move(installed));
    }
  }
  if (!checking_) checking_ = SetTimer(window_, kCheckTimer, static_cast<UINT>(check_period_.count()), nullptr) != 0;
  registered_[shortcut.id] = shortcut;
  answer(ok());
}

Status Win32GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  auto it = registered_.find(shortcut.id);
  if (it == registered_.end()) return fail("not registered");
  registered_.erase(it);
  held_.erase(shortcut.id);
  const bool unregistered = UnregisterHotKey(window_, static_cast<int>(shortcut.id)) != 0;
  const DWORD error = GetLastError();
  if (registered_.empty()) {
    remove_hook();
    if (checking_) KillTimer(window_, kCheckTimer);
    checking_ = false;
  }
  if (!unregistered) return fail("cannot release the combination: " + error_text(error));
  return ok();
}

void Win32GlobalShortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

Status Win32GlobalShortcuts::install_hook() {
  g_hook_window.store(window_);
  hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32GlobalShortcuts::keyboard_hook, GetModuleHandleW(nullptr), 0);
  if (hook_ == nullptr) return fail("cannot watch the keyboard for releases: " + error_text(GetLastError()));
  // Keys already down when the hook came are not news to it. After the hook is in place: a key
  // that changes meanwhile waits for this thread's hook to see it before the system has it.
  for (std::uint32_t vk = 1; vk < g_seen_down.size(); ++vk) g_seen_down[vk].store(key_down(vk), std::memory_order_relaxed);
  return ok();
}

void Win32GlobalShortcuts::remove_hook() {
  // Fails harmlessly for a hook the system has removed already.
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
}

bool Win32GlobalShortcuts::hook_missed_a_key() const {
  for (const auto& [id, shortcut] : registered_) {
    if (key_down(shortcut.key) != g_seen_down[shortcut.key].load(std::memory_order_relaxed)) return true;
  }
  return false;
}

void Win32GlobalShortcuts::check_keys() {
  if (registered_.empty()) return;
  std::vector<Shortcut> released;
  for (auto it = held_.begin(); it != held_.end();) {
    auto shortcut = registered_.find(*it);
    if (shortcut == registered_.end() || !key_down(shortcut->second.key)) {
      if (shortcut != registered_.end()) released.push_back(shortcut->second);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  // Released here, the hold is over: the hook's late word of the same release finds nothing held.
  for (const Shortcut& shortcut : released) report(shortcut, ShortcutState::Released);
  if (registered_.empty()) return;  // the handler let go of everything
  if (hook_ == nullptr || hook_missed_a_key()) {
    remove_hook();
    (void)install_hook();  // tried again at the next check when it fails
  }
}

void Win32GlobalShortcuts::report(const Shortcut& shortcut, ShortcutState state) {
  if (!handler_) return;
  try {
    handler_(shortcut, ShortcutEvent{shortcut.id, state});
  } catch (...) {
    // Nothing crosses the window procedure.
  }
}

void Win32GlobalShortcuts::on_press(std::uint32_t id) {
  auto it = registered_.find(id);
  if (it == registered_.end()) return;
  // Where the system repeats the hot key of a held key anyway, the hold is one press.
  if (!held_.insert(id).second) return;
  // A press is the moment a dead hook shows: the key is down and the hook saw nothing. Made
  // again now, the new hook hears this press's release.
  if (hook_ == nullptr || hook_missed_a_key()) {
    remove_hook();
    (void)install_hook();
  }
  report(it->second, ShortcutState::Pressed);
}

void Win32GlobalShortcuts::on_key_up(std::uint32_t vk) {
  std::vector<Shortcut> released;
  for (auto it = held_.begin(); it != held_.end();) {
    auto shortcut = registered_.find(*it);
    if (shortcut != registered_.end() && shortcut->second.key == vk) {
      released.push_back(shortcut->second);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  for (const Shortcut& shortcut : released) report(shortcut, ShortcutState::Released);
}

LRESULT CALLBACK Win32GlobalShortcuts::keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    const bool up = wparam == WM_KEYUP || wparam == WM_SYSKEYUP;
    if (key->vkCode < g_seen_down.size()) g_seen_down[key->vkCode].store(!up, std::memory_order_relaxed);
    if (up) {
      if (HWND window = g_hook_window.load()) PostMessageW(window, kKeyUp, key->vkCode, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK Win32GlobalShortcuts::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_HOTKEY || message == kKeyUp || (message == WM_TIMER && wparam == kCheckTimer)) {
    if (auto* self = reinterpret_cast<Win32GlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      if (message == WM_HOTKEY) self->on_press(static_cast<std::uint32_t>(wparam));
      else if (message == kKeyUp) self->on_key_up(static_cast<std::uint32_t>(wparam));
      else self->check_keys();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zelk::platform::win32
