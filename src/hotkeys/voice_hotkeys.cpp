// Configuring, releasing and delivering the voice hotkeys. The registry's lock is taken only
// inside hotkeys::Hotkeys, so it is never held while the facility or the page is asked
// anything; the facility is asked only on the main thread.
#include "src/hotkeys/voice_hotkeys.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "src/hotkeys/accelerator.h"
#include "src/app/app.h"
#include "src/page/page_events.h"
#include "src/app/texts.h"
#include "src/base/task_runner.h"

namespace zelk::hotkeys {

namespace {

platform::ShortcutPurpose purpose_of(VoiceAction action) {
  return {.name = std::string(wire_name(action)),
          .description = std::string(action == VoiceAction::Ptt ? texts::kPushToTalkShortcut : texts::kMuteShortcut)};
}

// Registers on the main thread and waits for the outcome. The desktop may ask the user first,
// so the outcome can come long after the main thread has moved on; a program that is ending
// stops the wait, and the registration counts as refused.
bool register_on_main(App& app, const platform::Shortcut& shortcut, VoiceAction action) {
  const auto registered = app.tasks().wait_for_main<bool>(
      [&app](TaskRunner::MainWork work) { app.platform().shell->run_on_main(std::move(work)); },
      [&app, shortcut, purpose = purpose_of(action)](TaskRunner::Reply<bool> reply) {
        app.platform().global_shortcuts->register_shortcut(
            shortcut, purpose, [reply](platform::Status status) { reply(status.has_value()); });
      });
  return registered.value_or(false);
}

void unregister_on_main(App& app, const platform::Shortcut& shortcut) {
  app.platform().shell->run_on_main([&app, shortcut] {
    (void)app.platform().global_shortcuts->unregister_shortcut(shortcut);
  });
}

// Returns the release's generation; nothing is sent to the page for keys held until now.
std::uint64_t release(App& app, Hotkeys& state) {
  auto released = state.release();
  for (const VoiceHotkey& entry : released.entries) unregister_on_main(app, entry.combination);
  return released.generation;
}

}  // namespace

VoiceHotkeysResult voice_hotkeys(App& app, const std::optional<std::string>& ptt,
                                 const std::optional<std::string>& mute) {
  VoiceHotkeysResult result;
  Hotkeys& state = app.hotkeys();

  // Calls from the page are expected one at a time; two that overlap run one after the other
  // instead of mixing their registrations.
  auto configuring = state.configure();
  const std::uint64_t generation = release(app, state);

  std::vector<std::uint32_t> registered;
  for (VoiceAction action : kVoiceActions) {
    const std::optional<std::string>& text = action == VoiceAction::Ptt ? ptt : mute;
    HotkeyStatus& status = result.of(action);
    if (!text) continue;  // off
    const auto combination = check_accelerator(*text);
    if (!combination) {
      status = HotkeyStatus::Invalid;
      continue;
    }
    auto shortcut = app.platform().global_shortcuts->shortcut_for(*combination);
    if (!shortcut || std::find(registered.begin(), registered.end(), shortcut->id) != registered.end()) {
      status = HotkeyStatus::Invalid;
      continue;
    }
    if (!register_on_main(app, *shortcut, action)) {
      status = HotkeyStatus::Taken;
      continue;
    }
    registered.push_back(shortcut->id);
    // A page load that started meanwhile released the registry: its page must start with no
    // keys, so this registration is undone rather than left registered with no entry.
    if (!state.add(VoiceHotkey{.mode = action, .combination = *shortcut}, generation))
      unregister_on_main(app, *shortcut);
    status = HotkeyStatus::Ok;
  }
  return result;
}

void release_voice_hotkeys(App& app) {
  (void)release(app, app.hotkeys());
}

void on_hotkey_event(App& app, const platform::Shortcut& shortcut, const platform::ShortcutEvent& event) {
  const auto change = app.hotkeys().track(shortcut.id, event.state);
  if (!change) return;
  // The window is neither shown nor focused: the page hears the key wherever it is.
  platform::Window* window = app.main_window();
  if (window == nullptr) return;
  window->evaluate_script(hotkey_script(wire_name(change->action), change->down));
}

}  // namespace zelk::hotkeys
