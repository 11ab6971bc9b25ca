// System-wide key combinations on Windows: RegisterHotKey (with MOD_NOREPEAT) for the press and
// a low-level keyboard hook for the release of the held key.
#pragma once

#include <windows.h>

#include <map>
#include <set>

#include "platform/global_shortcuts.h"

namespace zelk::platform::win32 {

class Win32GlobalShortcuts final : public GlobalShortcuts {
 public:
  // On the main thread, whose message loop receives the presses and releases.
  Win32GlobalShortcuts();
  ~Win32GlobalShortcuts() override;
  Win32GlobalShortcuts(const Win32GlobalShortcuts&) = delete;
  Win32GlobalShortcuts& operator=(const Win32GlobalShortcuts&) = delete;

  Result<Shortcut> shortcut_for(const KeyCombination& combination) const override;
  void register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) override;
  Status unregister_shortcut(const Shortcut& shortcut) override;
  void set_handler(Handler handler) override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam);
  void on_press(std::uint32_t id);
  void on_key_up(std::uint32_t vk);
  void report(const Shortcut& shortcut, ShortcutState state);

  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  std::map<std::uint32_t, Shortcut> registered_;  // by identifier
  std::set<std::uint32_t> held_;                  // identifiers pressed and not yet released
  Handler handler_;
};

}  // namespace zelk::platform::win32
