// Update checks: the scheduled task, manual checks from the page and the tray, one check with
// its dialogs, and the restart into the new version.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/result.h"

namespace zelk {
class App;
struct Settings;
}

namespace zelk::updater {

inline constexpr std::chrono::seconds kFirstCheckDelay{5};
inline constexpr std::chrono::seconds kCheckInterval{21600};

// The four dialogs.
platform::MessageDialog up_to_date_dialog(const Settings& settings);
platform::MessageDialog required_update_dialog(const Settings& settings, const std::string& version,
                                               const std::string& notes);
platform::MessageDialog restart_question(const Settings& settings, const std::string& version,
                                         const std::string& notes);
platform::MessageDialog check_failure_dialog(const Settings& settings);
// Shown by the previous program after an installed update did not start and was put back.
platform::MessageDialog update_undone_dialog(const Settings& settings, const std::string& version);

// What the update dialogs show of the release notes: at most kNotesLines lines and
// kNotesCharacters characters, cut at a character, then "…" when anything was left out; text
// that is not UTF-8 is cut before its first bad byte.
inline constexpr std::size_t kNotesLines = 15;
inline constexpr std::size_t kNotesCharacters = 500;
std::string notes_excerpt(std::string_view notes);

// Removes, as a task, what updates cut short left beside the program folder; not in a program
// started by an update, whose previous version is still kept there.
void remove_leftovers_at_start(App& app);

// Tells the user, as a task, that an update was put back (when the backend says one was); the
// scheduled checks then leave that version alone for this run. Before start_update_checks.
void notice_undone_update(App& app);

// Starts the scheduled checks as a task and returns at once.
void start_update_checks(App& app);

// The scheduled task: 5 s, then a check whenever none is running, every 6 hours after the end
// of the previous cycle. Returns when the program stops.
void run_scheduled_checks(App& app);

// Starts a manual check as a task, unless one is running: false then, and nothing happens.
bool start_manual_check(App& app);

// One check. Manual checks show the up-to-date notice; errors are returned, never shown here.
platform::Status run_update_check(App& app, bool manual);

// Shows the dialog on the main thread and waits (on the calling task) until it is closed: true
// for the accept or single button. A dialog that cannot be shown, or a program that is ending,
// answers false.
bool show_update_dialog(App& app, const platform::MessageDialog& dialog);

}  // namespace zelk::updater
