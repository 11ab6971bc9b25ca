// Update orchestration.
#include "src/updater/updater.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/base/task_runner.h"
#include "src/updater/update_state.h"
#include "platform/common/utf8.h"
#include "src/base/utf8_path.h"
#include "src/updater/device_id.h"
#include "src/updater/exchange.h"
#include "src/updater/install.h"
#include "src/updater/managed_install.h"
#include "src/updater/manifest.h"
#include "src/updater/version.h"

namespace zelk::updater {

namespace {

// Runs an update from the check to the hand-over at exit. Scheduled rounds and manual requests
// compete for one flag in UpdateState, and the winner goes through run_update_check: find,
// download into a staging folder, ask, install, then exit with the follow-up registered.
// Everything that waits, such as sleeps, dialogs and downloads, runs on tasks, with dialogs posted
// to the main thread. The staging folder is shared with the removal of leftovers through a mutex
// and a recorded path.
std::string title(const Settings& settings) { return settings.product_name + std::string(texts::kUpdateTitleSuffix); }

bool sleep_for(App& app, std::chrono::milliseconds duration) {
  auto& state = app.update_state();
  // A false result means the wait was broken off, and the scheduled loop ends on it.
  return state.sleep ? state.sleep(duration) : app.tasks().sleep_for(duration);
}

bool ask(App& app, const platform::MessageDialog& dialog) {
  auto& state = app.update_state();
  return state.dialog ? state.dialog(dialog) : show_update_dialog(app, dialog);
}

// A check whose code fails unexpectedly fails like any other.
platform::Status guarded_check(App& app, bool manual) {
  try {
    return run_update_check(app, manual);
  } catch (...) {
    return platform::fail("the update check failed unexpectedly");
  }
}

// Removes the staging folder when it goes, unless the install has taken it over.
class StagingOwner {
 public:
  StagingOwner(UpdateState& state, std::filesystem::path dir) : state_(state), dir_(std::move(dir)) {}
  ~StagingOwner() {
    if (dir_.empty()) return;
    // Removing the folder and forgetting its name happen under one lock, so a removal of leftovers
    // sees either both or neither. The error code keeps a failed removal from throwing out of the
    // destructor.
    std::lock_guard lock(state_.staging_mutex);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    state_.active_staging.clear();
  }
  StagingOwner(const StagingOwner&) = delete;
  StagingOwner& operator=(const StagingOwner&) = delete;
  const std::filesystem::path& dir() const { return dir_; }
  // With an empty path the destructor does nothing, so active_staging stays set and a later
  // removal of leftovers is still told to spare the folder.
  void release() { dir_.clear(); }

 private:
  UpdateState& state_;
  std::filesystem::path dir_;
};

// Ends the program through its normal exit, then starts what the install asks for.
void finish_install(App& app, const AfterInstall& after) {
  platform::SelfUpdate* self = app.platform().self_update.get();
  std::vector<std::string> args = app.command_line();
  if (after.kind == AfterInstall::Kind::Relaunch) {
    // The list starts with the program itself, so an empty command line gets the program's path as
    // its first entry.
    if (args.empty()) args.push_back(utf8_from_path(after.program));
    // The locals are captured by value because this runs after the function has returned; `self`
    // is a bare pointer and must still be valid then.
    app.set_after_exit([self, after, args] { (void)complete_replacement(*self, after, args); });
  } else {
    app.set_after_exit([self, program = utf8_from_path(after.program), parameters = after.parameters] {
      (void)self->launch_installer(program, parameters);
    });
  }
  // Comes last: the follow-up has to be registered before the exit is asked for.
  app.platform().shell->exit(0);
}

}  // namespace

std::string notes_excerpt(std::string_view notes) {
  std::string out;
  std::size_t characters = 0, lines = 1;
  std::string_view rest = notes;
  bool cut = false;
  while (!rest.empty()) {
    auto decoded = utf8::decode_front(rest);
    // The limits are tested only while text remains, so notes of exactly kNotesCharacters
    // characters are not cut. With a limit of 3 lines, "a", "b" and "c" fit, but a line end after
    // "c" already cuts. Bytes that do not decode as UTF-8 cut there too.
    if (!decoded || characters == kNotesCharacters || (decoded->value == U'\n' && lines == kNotesLines)) {
      cut = true;
      break;
    }
    out.append(rest.substr(0, decoded->length));
    rest.remove_prefix(decoded->length);
    ++characters;
    if (decoded->value == U'\n') ++lines;
  }
  if (!cut) return out;
  // Only cut notes are trimmed, so that the mark follows the last word directly; notes that fit
  // are returned unchanged.
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\t' || out.back() == '\r'))
    out.pop_back();
  out += texts::kNotesCut;
  return out;
}

platform::MessageDialog up_to_date_dialog(const Settings& settings) {
  return {title(settings), std::string(texts::kUpToDateBefore) + settings.version + std::string(texts::kUpToDateAfter),
          platform::DialogButtons::Ok, {}, {}};
}

platform::MessageDialog required_update_dialog(const Settings& settings, const std::string& version,
                                               const std::string& notes) {
  return {title(settings),
          std::string(texts::kRequiredBefore) + version + std::string(texts::kRequiredAfter) + "\n\n" +
              notes_excerpt(notes),
          platform::DialogButtons::Single, std::string(texts::kRequiredButton), {}};
}

platform::MessageDialog restart_question(const Settings& settings, const std::string& version, const std::string& notes) {
  return {title(settings),
          std::string(texts::kRestartBefore) + version + std::string(texts::kRestartAfter) + "\n\n" +
              notes_excerpt(notes),
          platform::DialogButtons::AcceptDecline, std::string(texts::kRestartAccept),
          std::string(texts::kRestartDecline)};
}

platform::MessageDialog check_failure_dialog(const Settings& settings) {
  return {title(settings), std::string(texts::kCheckFailed), platform::DialogButtons::Ok, {}, {}};
}

platform::MessageDialog update_undone_dialog(const Settings& settings, const std::string& version) {
  return {title(settings),
          std::string(texts::kUpdateUndoneBefore) + version + std::string(texts::kUpdateUndoneAfter),
          platform::DialogButtons::Ok, {}, {}};
}

void remove_leftovers_at_start(App& app) {
  platform::SelfUpdate& self = *app.platform().self_update;
  if (self.started_by_update() || self.target().style != platform::InstallStyle::ReplaceFolder) return;
  auto executable = self.executable();
  if (!executable) return;
  app.tasks().spawn([&app, dir = executable->parent_path()] {
    auto& state = app.update_state();
    // Held for the whole removal, so a check about to make its staging folder waits until this is
    // done.
    std::lock_guard lock(state.staging_mutex);
    remove_leftovers(dir, app.settings().product_name, state.active_staging);
  });
}

void notice_undone_update(App& app) {
  auto undone = app.platform().self_update->undone_update();
  if (!undone || !parse_version(strip_v(*undone))) return;  // only a version is shown
  // Written without a lock and later read by checks on other tasks, so this function has to run
  // before any check is started.
  app.update_state().undone_version = *undone;
  app.tasks().spawn([&app, version = *undone] { (void)ask(app, update_undone_dialog(app.settings(), version)); });
}

void start_update_checks(App& app) {
  app.tasks().spawn([&app] { run_scheduled_checks(app); });
}

void run_scheduled_checks(App& app) {
  auto& flag = app.update_state().check_in_progress;
  if (!sleep_for(app, kFirstCheckDelay)) return;
  while (true) {
    // Reset in each round, because a failed compare-and-swap writes the flag's current value,
    // true, into it; left that way, the next swap would succeed on a flag somebody else holds.
    bool expected = false;
    // While a manual check runs, this round is skipped rather than queued. The owner's scope
    // closes before the sleep, so the flag is free between rounds.
    if (flag.compare_exchange_strong(expected, true)) {
      CheckFlagOwner owner(flag);
      (void)guarded_check(app, /*manual=*/false);  // scheduled checks fail silently
    }
    if (!sleep_for(app, kCheckInterval)) return;
  }
}

bool start_manual_check(App& app) {
  auto& flag = app.update_state().check_in_progress;
  bool expected = false;
  if (!flag.compare_exchange_strong(expected, true)) return false;
  // The task owns the flag: it is cleared when the task's function goes, whether it ran to the
  // end, failed, or was dropped unstarted because the program is ending.
  auto owner = std::make_shared<CheckFlagOwner>(flag);
  // The owner cannot be copied, so it is shared to keep the lambda copyable. The failure dialog is
  // shown with the flag still held: another manual request returns false until it is closed.
  app.tasks().spawn([&app, owner] {
    if (!guarded_check(app, /*manual=*/true)) (void)ask(app, check_failure_dialog(app.settings()));
  });
  return true;
}

// Only failures give an error. No update, a package-managed install, a version skipped on schedule
// and a declined restart all return ok, so start_manual_check shows its failure dialog for none of
// them.
platform::Status run_update_check(App& app, bool manual) {
  const Settings& settings = app.settings();
  platform::SelfUpdate& self = *app.platform().self_update;
  const std::string device_id = load_device_id(app);
  const platform::UpdateTarget target = self.target();
  ZELK_TRY_ASSIGN(auto checker, create_checker(settings, {target.target, target.arch, target.bundle_type}, device_id));

  auto& state = app.update_state();
  std::unique_ptr<platform::HttpClient> http;
  if (state.make_http) {
    http = state.make_http();
  } else if (platform::HttpClients* clients = app.platform().http.get()) {
    // The client is given a way to ask whether the program is ending.
    http = clients->make_client(platform::HttpLimits{}, [&app] { return app.tasks().stopping(); });
  }
  if (!http) return platform::fail("no HTTPS client");
  ZELK_TRY_ASSIGN(auto found, check_for_update(checker, *http));
  if (!found) {
    if (manual) (void)ask(app, up_to_date_dialog(settings));
    return platform::ok();
  }
  const FoundUpdate& update = *found;
  // The package manager updates its installs: nothing is downloaded, a manual check says so.
  if (running_program_is_package_managed(self)) {
    if (manual) (void)ask(app, package_managed_notice(settings, update.version));
    return platform::ok();
  }
  // An update that did not start and was put back is not tried again on schedule in this run;
  // asked for, it is.
  if (!manual && update.version == state.undone_version) return platform::ok();
  const bool mandatory = is_mandatory(update.raw);
  const std::string notes = update.notes.value_or("");

  // Downloaded and verified before anything is said, into a folder only this check uses.
  std::filesystem::path staging_dir;
  {
    // The folder is made and recorded under one lock; otherwise a removal of leftovers could run
    // in between and delete it as unknown.
    std::lock_guard lock(state.staging_mutex);
    ZELK_TRY_ASSIGN(staging_dir, prepare_staging(self, settings.product_name, update.version));
    state.active_staging = staging_dir;
  }
  StagingOwner staging(state, staging_dir);
  // From here until release, each return, failures included, lets StagingOwner delete the folder
  // with whatever was downloaded.
  ZELK_TRY(download_package(checker, update, *http, *app.platform().files, staging.dir() / kPackageFile));

  if (mandatory) {
    (void)ask(app, required_update_dialog(settings, update.version, notes));  // installs however it is closed
  } else if (!ask(app, restart_question(settings, update.version, notes))) {
    return platform::ok();  // declined: the package is dropped, nothing is remembered
  }
  // A dialog broken off by the program's end answers false, and the required-update branch ignores
  // the answer, so without this test the install would start during shutdown.
  if (app.tasks().stopping()) return platform::fail("the program is ending");

  InstallRequest request{checker,
                         update,
                         staging.dir(),
                         settings.product_name,
                         parse_install_mode(settings.update_install_mode),
                         app.command_line(),
                         {},
                         settings.executable_name};
  ZELK_TRY_ASSIGN(auto after, install_update(request, self, *app.platform().files));
  staging.release();  // the install's now: kept until the new program has started, or the installer's
  finish_install(app, after);
  return platform::ok();
}

// The first function posts work to the main thread; the second runs there and delivers the answer
// back to the waiting task. The dialog is captured by value, since the task may stop waiting while
// it is still open.
bool show_update_dialog(App& app, const platform::MessageDialog& dialog) {
  platform::Dialogs* dialogs = app.platform().dialogs.get();
  // The task waits; the main loop stays free. A program that is ending stops waiting.
  const auto answer = app.tasks().wait_for_main<bool>(
      [&app](TaskRunner::MainWork work) { app.platform().shell->post_to_main(std::move(work)); },
      [dialogs, dialog](TaskRunner::Reply<bool> deliver) {
        try {
          dialogs->show(dialog, deliver);
        } catch (...) {
          // Without a reply the task would go on waiting until the program ends, so a dialog that
          // cannot be shown counts as declined.
          deliver(false);
        }
      });
  // No answer, because the program is ending, reads as a refusal.
  return answer.value_or(false);
}

}  // namespace zelk::updater
