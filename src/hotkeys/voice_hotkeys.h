// The voice hotkey registry's work: configuring the push-to-talk and mute keys for the page,
// releasing them, and turning the global shortcut facility's key reports into page events.
#pragma once

#include <optional>
#include <string>

#include "platform/global_shortcuts.h"
#include "src/hotkeys/hotkeys.h"

namespace zelk {
class App;

// The voice_hotkeys command's arguments: the accelerators for push-to-talk and mute, either
// left out to turn that key off.
struct VoiceHotkeysArgs {
  std::optional<std::string> ptt;
  std::optional<std::string> mute;
};

}  // namespace zelk

namespace zelk::hotkeys {

// The `voice_hotkeys` command's work, after its caller passed the origin check. Runs on a task
// thread: every facility call is made on the main thread and waited for.
VoiceHotkeysResult voice_hotkeys(App& app, const std::optional<std::string>& ptt,
                                 const std::optional<std::string>& mute);

// Unregisters every voice hotkey and forgets the held keys, without telling the page. Any
// thread; on the main thread the facility calls run inline.
void release_voice_hotkeys(App& app);

// The facility's handler for every registered combination (main thread).
void on_hotkey_event(App& app, const platform::Shortcut& shortcut, const platform::ShortcutEvent& event);

}  // namespace zelk::hotkeys
