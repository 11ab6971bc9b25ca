// Update checks: the scheduled task, manual checks from the page and the tray, one check with
// its dialogs, and the restart into the new version.
#pragma once

#include <chrono>
#include <string>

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
