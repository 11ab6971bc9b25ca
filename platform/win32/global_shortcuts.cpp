// Hot keys and the keyboard hook that sees their release. The hook only posts what it sees to
// the facility's window, so that it returns at once (a slow hook is removed by Windows).
#include "platform/win32/global_shortcuts.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win32/error_text.h"
#include "platform/win32/message_window.h"
#include "platform/win32/shortcut_keys.h"

namespace zelk::platform::win32 {

namespace {

constexpr UINT kKeyUp = WM_APP + 10;
constexpr wchar_t kClassName[] = L"ZELK-shortcuts";

// The hook has no context of its own: the one facility of the process.
std::atomic<HWND> g_hook_window{nullptr};

}  // namespace

Win32GlobalShortcuts::Win32GlobalShortcuts() {
  window_ = create_message_window(kClassName, &Win32GlobalShortcuts::window_proc, this);
}

Win32GlobalShortcuts::~Win32GlobalShortcuts() {
  for (const auto& [id, shortcut] : registered_) UnregisterHotKey(window_, static_cast<int>(id));
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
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
    g_hook_window.store(window_);
    hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32GlobalShortcuts::keyboard_hook, GetModuleHandleW(nullptr), 0);
    if (hook_ == nullptr) {
      const DWORD error = GetLastError();
      UnregisterHotKey(window_, static_cast<int>(shortcut.id));
      return answer(fail("cannot watch the keyboard for releases: " + error_text(error)));
    }
  }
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
  if (registered_.empty() && hook_ != nullptr) {
    UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
  }
  if (!unregistered) return fail("cannot release the combination: " + error_text(error));
  return ok();
}

void Win32GlobalShortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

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
  report(it->second, ShortcutState::Pressed);
}

void Win32GlobalShortcuts::on_key_up(std::uint32_t vk) {
  for (auto it = held_.begin(); it != held_.end();) {
    auto shortcut = registered_.find(*it);
    if (shortcut != registered_.end() && shortcut->second.key == vk) {
      const Shortcut released = shortcut->second;
      it = held_.erase(it);
      report(released, ShortcutState::Released);
    } else {
      ++it;
    }
  }
}

LRESULT CALLBACK Win32GlobalShortcuts::keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && (wparam == WM_KEYUP || wparam == WM_SYSKEYUP)) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    if (HWND window = g_hook_window.load()) PostMessageW(window, kKeyUp, key->vkCode, 0);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK Win32GlobalShortcuts::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_HOTKEY || message == kKeyUp) {
    if (auto* self = reinterpret_cast<Win32GlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      if (message == WM_HOTKEY) self->on_press(static_cast<std::uint32_t>(wparam));
      else self->on_key_up(static_cast<std::uint32_t>(wparam));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zelk::platform::win32
