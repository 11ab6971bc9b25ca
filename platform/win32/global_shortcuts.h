// System-wide key combinations on Windows: RegisterHotKey (with MOD_NOREPEAT) for the press and
// a low-level keyboard hook for the release of the held key, with a watch on the hook, which
// Windows removes without notice when it answers too late.
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <set>

#include "platform/global_shortcuts.h"

namespace zelk::platform::win32 {

// How often the keys are compared with what the hook saw while a combination is registered: a
// release the hook missed is reported at most this late.
inline constexpr std::chrono::milliseconds kShortcutCheckPeriod{250};

class Win32GlobalShortcuts final : public GlobalShortcuts {
 public:
  // On the main thread, whose message loop receives the presses and releases.
  explicit Win32GlobalShortcuts(std::chrono::milliseconds check_period = kShortcutCheckPeriod);
  ~Win32GlobalShortcuts() override;
  Win32GlobalShortcuts(const Win32GlobalShortcuts&) = delete;
  Win32GlobalShortcuts& operator=(const Win32GlobalShortcuts&) = delete;

  Result<Shortcut> shortcut_for(const KeyCombination& combination) const override;
  void register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) override;
  Status unregister_shortcut(const Shortcut& shortcut) override;
  void set_handler(Handler handler) override;

  // What the periodic check does, on the main thread: a held combination whose key is up is
  // released, and a hook that no longer sees the keys is made again. Public so that a test can
  // run it at a moment of its choosing.
  void check_keys();

  // The keyboard hook now in place (null while none is), for a test that removes it behind the
  // facility's back as Windows would.
  HHOOK keyboard_hook_handle() const { return hook_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam);
  Status install_hook();
  void remove_hook();
  bool hook_missed_a_key() const;
  void on_press(std::uint32_t id);
  void on_key_up(std::uint32_t vk);
  void report(const Shortcut& shortcut, ShortcutState state);

  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  std::chrono::milliseconds check_period_;
  bool checking_ = false;  // the check's timer is set
  std::map<std::uint32_t, Shortcut> registered_;  // by identifier
  std::set<std::uint32_t> held_;                  // identifiers pressed and not yet released
  Handler handler_;
};

}  // namespace zelk::platform::win32
