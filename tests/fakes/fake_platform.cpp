// The in-memory platform.
#include "tests/fakes/fake_platform.h"

#include <stdlib.h>

#include <fstream>
#include <utility>

#include <algorithm>
#include <string>

#include "src/hotkeys/accelerator.h"
#include "platform/launcher.h"
#include "tests/fakes/unique_dir.h"

namespace zelk::fakes {

namespace {
// Logical sizes print without a fraction when they have none.
std::string number(double v) {
  // to_string writes six decimals, so 800 arrives here as "800.000000" and 1.5 as "1.500000".
  std::string text = std::to_string(v);
  // The decimal point stops the search, so the zeros of 800 itself stay: "800.000000" becomes
  // "800." and "1.500000" becomes "1.5".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

// The facilities are moved out, so only the first successful call hands over anything usable. A
// configured error leaves them in place.
platform::Result<platform::Desktop> FakeShell::init() {
  if (log) log->push_back("shell.init");
  if (!init_result) return std::unexpected(init_result.error());
  return std::move(desktop);
}

// Nothing here waits for events: the whole life of the loop is played through once on the calling
// thread. Tasks that on_exit posts stay in the queue, since no drain follows it.
int FakeShell::run(platform::MainTask on_ready, platform::MainTask on_exit) {
  ran = true;
  on_ready();
  drain();
  // An exit asked for by on_ready, or by a task it posted, skips the running phase but not
  // on_exit.
  if (!exit_code && while_running) {
    while_running();
    drain();
  }
  on_exit();
  return exit_code.value_or(0);
}

// The first code wins: exit(3) followed by exit(0) makes run return 3.
void FakeShell::exit(int code) {
  if (!exit_code) exit_code = code;
}

void FakeShell::post_to_main(platform::MainTask task) { queue.push_back(std::move(task)); }

// No time passes in the fake. The delay is kept beside the task, and since run and drain look only
// at queue, a delayed task does not start by itself.
void FakeShell::post_to_main_after(std::chrono::milliseconds delay, platform::MainTask task) {
  delayed.emplace_back(delay, std::move(task));
}

// Runs at once on whichever thread calls, so the task is done when this returns and does not wait
// behind those in queue.
void FakeShell::run_on_main(platform::MainTask task) { task(); }

platform::Status FakeShell::set_app_identity(const std::string& identifier) {
  identity = identifier;
  if (log) log->push_back("identity");
  return platform::ok();
}

void FakeShell::drain() {
  while (!queue.empty()) {
    // The task is taken off the queue before it runs, so a nested drain cannot run it twice. Tasks
    // it posts join the end and run in this same drain, which means a task that keeps posting
    // itself would never let it finish.
    auto task = std::move(queue.front());
    queue.pop_front();
    task();
  }
}

FakeWindow::FakeWindow(platform::WindowConfig config_in, platform::WindowHandlers handlers_in)
    : config(std::move(config_in)), handlers(std::move(handlers_in)) {
  // Read from the member, because config_in has already been moved from.
  url = config.url;
  visible = config.visible;
}

bool FakeWindow::fails(const char* name) const {
  return std::find(failing.begin(), failing.end(), name) != failing.end();
}

// The call is logged even when it is set to fail, and the failure is matched on the bare name
// without the detail. Setters change their state only after a good result, so a refused call shows
// in calls but leaves the window as it was.
platform::Status FakeWindow::record(const char* name, std::string detail) {
  calls.push_back(detail.empty() ? std::string(name) : std::string(name) + " " + detail);
  if (fails(name)) return platform::fail(std::string(name) + " failed");
  return platform::ok();
}

void FakeWindow::load_url(const std::string& target) {
  calls.push_back("load_url " + target);
  url = target;
}

void FakeWindow::reload(bool bypass_cache) { calls.push_back(bypass_cache ? "reload bypass" : "reload"); }

// Without a find bar the answer is false and nothing is logged.
bool FakeWindow::find_in_page(platform::FindStep step) {
  if (!has_find_bar) return false;
  switch (step) {
    case platform::FindStep::Open:
      calls.push_back("find open");
      break;
    case platform::FindStep::Next:
      calls.push_back("find next");
      break;
    case platform::FindStep::Previous:
      calls.push_back("find previous");
      break;
  }
  return true;
}

void FakeWindow::set_zoom(double level) {
  calls.push_back("set_zoom " + number(level));
  zoom = level;
}

// The log gets only the word "evaluate"; the text goes to scripts, in the same order, so comparing
// calls does not depend on script contents.
void FakeWindow::evaluate_script(const std::string& script) {
  calls.push_back("evaluate");
  scripts.push_back(script);
}

platform::Status FakeWindow::show() {
  auto r = record("show");
  if (r) visible = true;
  return r;
}
platform::Status FakeWindow::hide() {
  auto r = record("hide");
  if (r) visible = false;
  return r;
}
// Focus is tracked apart from visibility: hiding the window later does not clear focused.
platform::Status FakeWindow::focus() {
  auto r = record("focus");
  if (r) focused = true;
  return r;
}
platform::Status FakeWindow::minimize() {
  auto r = record("minimize");
  if (r) minimized = true;
  return r;
}
platform::Status FakeWindow::unminimize() {
  auto r = record("unminimize");
  if (r) minimized = false;
  return r;
}
platform::Status FakeWindow::unmaximize() {
  auto r = record("unmaximize");
  if (r) maximized = false;
  return r;
}
platform::Status FakeWindow::unfullscreen() {
  auto r = record("unfullscreen");
  if (r) fullscreen = false;
  return r;
}
// Only logged; position keeps its value, as the fake has no screen to centre on.
platform::Status FakeWindow::center() { return record("center"); }
platform::Status FakeWindow::set_decorated(bool value) {
  auto r = record("set_decorated", value ? "true" : "false");
  if (r) decorated = value;
  return r;
}
platform::Status FakeWindow::set_position(platform::PhysicalPosition p) {
  auto r = record("set_position", std::to_string(p.x) + "," + std::to_string(p.y));
  if (r) position = p;
  return r;
}
platform::Status FakeWindow::set_inner_size(platform::PhysicalSize s) {
  auto r = record("set_inner_size", std::to_string(s.width) + "x" + std::to_string(s.height));
  if (r) size = s;
  return r;
}
// The log holds the logical size while size holds physical pixels, with the fraction cut off, not
// rounded. At scale 1.5, 801 by 600 is logged as "801x600" and stored as 1201 by 900.
platform::Status FakeWindow::set_inner_size_logical(platform::LogicalSize s) {
  auto r = record("set_inner_size_logical", number(s.width) + "x" + number(s.height));
  if (r) size = {static_cast<std::uint32_t>(s.width * scale), static_cast<std::uint32_t>(s.height * scale)};
  return r;
}

// An empty icon is logged as "none" and, if accepted, clears the stored overlay.
platform::Status FakeWindow::set_overlay_icon(const std::optional<platform::OverlayIcon>& icon) {
  auto r = record("set_overlay_icon", icon ? std::to_string(icon->image.width) + "x" + std::to_string(icon->image.height) +
                                                 " " + icon->description
                                           : "none");
  if (r) overlay = icon;
  return r;
}

// The queries, unlike the setters, leave no trace in calls. They fail when their own name is
// listed in failing, which is separate from the matching setter's name.
platform::Result<bool> FakeWindow::is_visible() const {
  if (fails("is_visible")) return platform::fail("is_visible failed");
  return visible;
}
platform::Result<bool> FakeWindow::is_minimized() const {
  if (fails("is_minimized")) return platform::fail("is_minimized failed");
  return minimized;
}
platform::Result<bool> FakeWindow::is_maximized() const {
  if (fails("is_maximized")) return platform::fail("is_maximized failed");
  return maximized;
}
platform::Result<bool> FakeWindow::is_decorated() const {
  if (fails("is_decorated")) return platform::fail("is_decorated failed");
  return decorated;
}
platform::Result<platform::PhysicalSize> FakeWindow::inner_size() const {
  if (fails("inner_size")) return platform::fail("inner_size failed");
  return size;
}
platform::Result<platform::PhysicalPosition> FakeWindow::outer_position() const {
  if (fails("outer_position")) return platform::fail("outer_position failed");
  return position;
}
platform::Result<double> FakeWindow::scale_factor() const {
  if (fails("scale_factor")) return platform::fail("scale_factor failed");
  return scale;
}

// The order matters to handlers: the window is prepared, then listed, then announced through
// created, and only then made visible. The caller gets a pointer it does not own; windows keeps
// the object alive.
platform::Result<platform::Window*> FakeWindows::create(const platform::WindowConfig& config,
                                                        platform::WindowHandlers handlers) {
  if (create_error) return platform::fail(*create_error);
  auto window = std::make_unique<FakeWindow>(config, std::move(handlers));
  // Like a real window: hidden until creation is over, then shown if the config says so.
  window->visible = false;
  // Runs before created, so a test can set failures or state that the handler will already meet.
  if (prepare) prepare(*window);
  // Taken before the move below leaves window empty. It stays valid as windows grows, since only
  // the owning pointers move and not the window.
  FakeWindow* raw = window.get();
  windows.push_back(std::move(window));
  // The window is already in windows, so find works from inside the handler, although create has
  // not yet returned.
  if (raw->handlers.created) raw->handlers.created(*raw);
  // Sets the flag directly, so no "show" appears in calls. It also overrides a hide made by the
  // created handler.
  if (config.visible) raw->visible = true;
  return raw;
}

// create does not refuse a repeated label; the oldest window with that label is the one found.
platform::Window* FakeWindows::find(const std::string& label) {
  for (auto& w : windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

// Nothing is contacted: the arguments are kept for inspection and the prepared answer is returned.
// Keeping the handler in listener allows a message to be delivered later.
platform::Result<platform::InstanceRole> FakeSingleInstance::acquire(const std::string& message,
                                                                     const platform::HandoverPolicy& p,
                                                                     platform::IncomingMessageHandler on_message) {
  sent = message;
  policy = p;
  listener = std::move(on_message);
  return answer;
}

platform::Result<std::filesystem::path> FakeFiles::app_data_dir() const {
  if (!dir) return platform::fail("no application data folder");
  return *dir;
}

// The bound is inclusive: with max_bytes of 10, a file of 10 bytes is read and one of 11 fails. A
// file that is too large fails as a whole instead of being cut.
platform::Result<std::string> FakeFiles::read(const std::filesystem::path& path, std::size_t max_bytes) const {
  auto it = files.find(path);
  if (it == files.end()) return platform::fail("no such file");
  if (it->second.size() > max_bytes) return platform::fail("larger than the bound");
  return it->second;
}

// Refused attempts are counted in writes too, and they leave the earlier contents untouched.
platform::Status FakeFiles::write_atomically(const std::filesystem::path& path, const std::string& bytes) {
  ++writes;
  if (fail_writes) return platform::fail("write refused");
  files[path] = bytes;
  return platform::ok();
}

namespace {

// A real file on disk, made through the standard library so that the fake runs on every
// platform. The check for what is there and the creation are two steps: enough for tests, which
// do not race themselves; the backends create exclusively in one.
class DiskNewFile final : public platform::NewFile {
 public:
  explicit DiskNewFile(std::filesystem::path path) : out_(path, std::ios::binary), path_(std::move(path)) {}
  bool is_open() const { return out_.is_open(); }
  platform::Status write(std::string_view bytes) override {
    if (!out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      return platform::fail("cannot write " + path_.string());
    return platform::ok();
  }
  platform::Status finish() override {
    // Closing flushes what is still buffered, so a write error may first show here. An earlier
    // failed write also keeps the stream in its failed state, so finish then reports failure too.
    out_.close();
    if (out_.fail()) return platform::fail("cannot close " + path_.string());
    return platform::ok();
  }

 private:
  // Must stay declared before path_: members are initialised in this order, and the constructor
  // opens the file with path before moving it away.
  std::ofstream out_;
  std::filesystem::path path_;
};

}  // namespace

// Works on the real disk, while read and write_atomically use the map in memory, so a file made
// here is not found by read.
platform::Result<std::unique_ptr<platform::NewFile>> FakeFiles::create_new(const std::filesystem::path& path) {
  // Passing an error code keeps the check from throwing. symlink_status does not follow links, so
  // even a link to nothing counts as being there.
  std::error_code ec;
  // (A path that is not there answers not_found, with an error code on some platforms.)
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
    return platform::fail("cannot create " + path.string() + ": it is there already");
  auto file = std::make_unique<DiskNewFile>(path);
  if (!file->is_open()) return platform::fail("cannot create " + path.string());
  return std::unique_ptr<platform::NewFile>(std::move(file));
}

// The address is recorded even when opening is set to fail.
platform::Status FakeOpener::open(const std::string& uri) {
  opened.push_back(uri);
  if (fail) return platform::fail("no handler");
  return platform::ok();
}

// A configured error is reported without adding to shown. Otherwise the notification counts as
// shown, and done either runs before this returns or, with hold set, waits for answer.
void FakeNotifications::show(const platform::Notification& notification, Done done) {
  if (error) return done(platform::fail(*error));
  shown.push_back(notification);
  if (hold) return waiting.push_back(std::move(done));
  done(platform::ok());
}

// Answers the oldest held notification first, and returns false when none waits. The callback
// leaves the queue before it runs, so it may itself show another notification.
bool FakeNotifications::answer(platform::Status outcome) {
  if (waiting.empty()) return false;
  Done done = std::move(waiting.front());
  waiting.pop_front();
  done(std::move(outcome));
  return true;
}

void FakeNotifications::set_action_listener(std::function<void(const platform::NotificationAction&)> l) {
  listener = std::move(l);
}

// Building a shortcut does not register it. The name is remembered under the identifier so that
// later calls can log it readably.
platform::Result<platform::Shortcut> FakeGlobalShortcuts::shortcut_for(const platform::KeyCombination& combination) const {
  const std::string& key = combination.code;
  if (key.empty() || std::find(missing_keys.begin(), missing_keys.end(), key) != missing_keys.end())
    return platform::fail("no such key");
  // Any bit outside the supported set refuses the whole combination instead of being dropped.
  if ((combination.modifiers & ~platform::kShortcutModifiers) != 0) return platform::fail("bad modifier");
  platform::Shortcut shortcut;
  shortcut.modifiers = combination.modifiers;
  std::string name;
  // Modifiers are added in a fixed order, so the name does not depend on how the accelerator was
  // written. Entries in refused must use this order too, such as "Ctrl+Shift+" before the key.
  if (shortcut.modifiers & platform::kShortcutCtrl) name += "Ctrl+";
  if (shortcut.modifiers & platform::kShortcutAlt) name += "Alt+";
  if (shortcut.modifiers & platform::kShortcutShift) name += "Shift+";
  name += key;
  // FNV-1a: the same name always gives the same identifier.
  std::uint32_t hash = 2166136261u;
  // The cast keeps bytes above 127 from being widened as negative numbers on platforms where char
  // is signed, which would change the hash.
  for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  shortcut.key = hash;
  // The shift clears the three low bits for the modifiers, so the same key with different
  // modifiers gets different identifiers.
  shortcut.id = (hash << 3) | shortcut.modifiers;
  names_[shortcut.id] = name;
  return shortcut;
}

// A "?" in the log means that shortcut_for never produced this identifier.
std::string FakeGlobalShortcuts::name_of(const platform::Shortcut& shortcut) const {
  auto it = names_.find(shortcut.id);
  return it == names_.end() ? "?" : it->second;
}

// Each attempt is logged with its thread, whatever its outcome. Unless deferred, done runs before
// this returns.
void FakeGlobalShortcuts::register_shortcut(const platform::Shortcut& shortcut, const platform::ShortcutPurpose& purpose,
                                            Done done) {
  const std::string name = name_of(shortcut);
  calls.push_back("register " + name + " " + purpose.name + " " + purpose.description);
  call_threads.push_back(std::this_thread::get_id());
  // A deferred registration is not checked against refused and does not enter registered; its
  // callback waits in pending for the test to settle.
  if (defer) {
    pending.emplace_back(shortcut, std::move(done));
    return;
  }
  if (std::find(refused.begin(), refused.end(), name) != refused.end()) return done(platform::fail("taken"));
  registered.push_back(shortcut);
  done(platform::ok());
}

// The attempt is logged even if it fails. Only one matching entry is removed, so a shortcut
// registered twice needs two calls.
platform::Status FakeGlobalShortcuts::unregister_shortcut(const platform::Shortcut& shortcut) {
  calls.push_back("unregister " + name_of(shortcut));
  call_threads.push_back(std::this_thread::get_id());
  auto it = std::find(registered.begin(), registered.end(), shortcut);
  if (it == registered.end()) return platform::fail("not registered");
  registered.erase(it);
  return platform::ok();
}

// Plays a key event by building the same shortcut the program would get from this text. It does
// not look at registered, so an event also arrives for a shortcut that was never registered; text
// that does not parse sends nothing.
void FakeGlobalShortcuts::report(std::string_view accelerator, platform::ShortcutState state) {
  const auto combination = hotkeys::parse_accelerator(accelerator);
  if (!combination) return;
  auto shortcut = shortcut_for(*combination);
  if (shortcut && handler) handler(*shortcut, platform::ShortcutEvent{shortcut->id, state});
}

// The callback gets the prepared answer before show returns, so callers must be ready for it to
// run inside their own call.
void FakeDialogs::show(const platform::MessageDialog& dialog, std::function<void(bool)> closed) {
  shown.push_back(dialog);
  closed(answer);
}

// Creates a real folder on disk. Only the prefix is logged, since the full name differs from run
// to run.
platform::Result<std::filesystem::path> FakeSelfUpdate::make_private_dir(const std::filesystem::path& parent,
                                                                         const std::string& prefix) {
  calls.push_back("make_private_dir " + prefix);
  auto dir = testkit::make_unique_dir(parent, prefix);
  if (!dir) return platform::fail("cannot create a folder in " + parent.string());
  return *dir;
}

platform::Status FakeSelfUpdate::check_replaceable(const std::filesystem::path&) {
  calls.push_back("check_replaceable");
  if (replaceable_error) return platform::fail(*replaceable_error);
  return platform::ok();
}

platform::Result<platform::ProbeResult> FakeSelfUpdate::probe_start(const std::filesystem::path& executable,
                                                                    std::chrono::milliseconds) {
  // Only the file name is logged, so the expected text does not depend on the temporary folder.
  calls.push_back("probe " + executable.filename().string());
  return probe_answer;
}

platform::Status FakeSelfUpdate::exchange_folders(const std::filesystem::path& fresh,
                                                  const std::filesystem::path& current) {
  calls.push_back("exchange");
  // Checked before the first rename, so a configured failure leaves both folders where they were.
  if (exchange_error) return platform::fail(*exchange_error);
  // Not atomic, which a test does not need: three renames through a spare name.
  const auto spare = current.string() + ".spare";
  std::filesystem::rename(current, spare);
  std::filesystem::rename(fresh, current);
  // The old program ends up under the name of the fresh one, so a second exchange with the same
  // arguments puts everything back.
  std::filesystem::rename(spare, fresh);
  return platform::ok();
}

namespace {
// Gives, for example, "start /x/zelk --minimized". Nothing is quoted, so an argument containing a
// space looks like two in the log.
std::string with_args(std::string line, const std::filesystem::path& executable, const std::vector<std::string>& args) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about `" " + text` here.
  line.push_back(' ');
  line += executable.string();
  for (const auto& arg : args) {
    line.push_back(' ');
    line += arg;
  }
  return line;
}
}  // namespace

platform::Status FakeSelfUpdate::start_and_wait_started(const std::filesystem::path& executable,
                                                        const std::vector<std::string>& args,
                                                        std::chrono::milliseconds) {
  // Logged before the outcome is decided, so a start that fails still shows up in calls.
  calls.push_back(with_args("start", executable, args));
  if (!new_program_starts) return platform::fail("did not start");
  return platform::ok();
}

platform::Status FakeSelfUpdate::relaunch(const std::filesystem::path& executable,
                                          const std::vector<std::string>& args, const std::string& undone_update) {
  std::string line = with_args("relaunch", executable, args);
  // Added only when there is an undone update, so an ordinary relaunch ends with its arguments.
  if (!undone_update.empty()) line += " undone " + undone_update;
  calls.push_back(line);
  return platform::ok();
}

platform::Status FakeSelfUpdate::launch_installer(const std::string& program, const std::string& parameters) {
  calls.push_back("launch_installer " + program + " " + parameters);
  return platform::ok();
}

// On failure the call is logged but the old tooltip stays.
platform::Status FakeTrayIcon::set_tooltip(const std::string& text) {
  calls.push_back("tooltip " + text);
  if (fail) return platform::fail("tray refused");
  tooltip = text;
  return platform::ok();
}

// Changes the entry in the icon's own config, which checked reads back. An unknown id changes
// nothing and still succeeds.
platform::Status FakeTrayIcon::set_checked(const std::string& entry_id, bool value) {
  calls.push_back("checked " + entry_id + (value ? " true" : " false"));
  if (fail) return platform::fail("tray refused");
  for (auto& entry : config.menu)
    if (entry.id == entry_id) entry.checked = value;
  return platform::ok();
}

platform::Status FakeTrayIcon::set_overlay(const std::optional<platform::RgbaImage>& image) {
  calls.push_back(image ? "overlay" : "overlay none");
  if (fail) return platform::fail("tray refused");
  overlay = image;
  return platform::ok();
}

// An id that is not in the menu gives nullopt, which a test can tell from an entry that is
// unchecked.
std::optional<bool> FakeTrayIcon::checked(const std::string& entry_id) const {
  for (const auto& entry : config.menu)
    if (entry.id == entry_id) return entry.checked;
  return std::nullopt;
}

// Identifiers must be unique, and the check has to come before config is moved into the new icon.
// The returned pointer is not owning; icons holds the object.
platform::Result<platform::TrayIcon*> FakeTray::create(platform::TrayIconConfig config) {
  if (create_error) return platform::fail(*create_error);
  if (find(config.id) != nullptr) return platform::fail("a tray icon " + config.id + " exists");
  icons.push_back(std::make_unique<FakeTrayIcon>(std::move(config)));
  return icons.back().get();
}

platform::TrayIcon* FakeTray::find(const std::string& id) {
  for (auto& icon : icons)
    if (icon->id() == id) return icon.get();
  return nullptr;
}

// Reading and changing fail independently: fail_reads affects only this query, fail_changes only
// enable and disable.
platform::Result<bool> FakeLaunchAtLogin::is_enabled() {
  calls.push_back("is_enabled");
  if (fail_reads) return platform::fail("cannot read the registration");
  return registered;
}

platform::Status FakeLaunchAtLogin::enable() {
  calls.push_back("enable");
  if (fail_changes) return platform::fail("refused");
  registered = true;
  return platform::ok();
}

platform::Status FakeLaunchAtLogin::disable() {
  calls.push_back("disable");
  if (fail_changes) return platform::fail("refused");
  registered = false;
  return platform::ok();
}

platform::Status FakeLauncherCount::set_count(std::int64_t count) {
  counts.push_back(count);
  return platform::ok();
}

// The values count on from one call to the next: with next at 5, three bytes become 5, 6 and 7,
// and the following call starts at 8. A configured error still counts in fills but leaves both the
// bytes and next alone.
platform::Status FakeRandom::fill(std::span<std::uint8_t> bytes) {
  ++fills;
  if (error) return platform::fail(*error);
  for (auto& b : bytes) b = next++;
  return platform::ok();
}

// Each fake is owned by the platform or its desktop, while the plain pointers let tests reach it.
// They must be taken before the moves below; moving a unique_ptr does not move its object, so they
// stay valid as long as the owner keeps it.
FakePlatform::FakePlatform(Desktop desktop) {
  auto s = std::make_unique<FakeShell>();
  auto w = std::make_unique<FakeWindows>();
  auto si = std::make_unique<FakeSingleInstance>();
  auto f = std::make_unique<FakeFiles>();
  auto o = std::make_unique<FakeOpener>();
  auto n = std::make_unique<FakeNotifications>();
  auto t = std::make_unique<FakeTray>();
  auto g = std::make_unique<FakeGlobalShortcuts>();
  auto d = std::make_unique<FakeDialogs>();
  auto u = std::make_unique<FakeSelfUpdate>();
  dialogs = d.get();
  self_update = u.get();
  auto l = std::make_unique<FakeLaunchAtLogin>();
  auto c = std::make_unique<FakeLauncherCount>();
  shell = s.get();
  windows = w.get();
  single_instance = si.get();
  files = f.get();
  opener = o.get();
  notifications = n.get();
  tray = t.get();
  global_shortcuts = g.get();
  launch_at_login = l.get();
  launcher_count = c.get();
  auto r = std::make_unique<FakeRandom>();
  random = r.get();
  platform::Desktop facilities{.windows = std::move(w),
                               .opener = std::move(o),
                               .notifications = std::move(n),
                               .tray = std::move(t),
                               .global_shortcuts = std::move(g),
                               .dialogs = std::move(d),
                               .launcher_count = std::move(c)};
  // A started desktop has its facilities at once. Otherwise they wait inside the shell until init
  // hands them out, so until then the platform has none of them, though the test's pointers
  // already work.
  if (desktop == Desktop::Started) {
    platform.add_desktop(std::move(facilities));
  } else {
    // Must happen before s is moved into the platform below, after which s is empty.
    s->desktop = std::move(facilities);
  }
  platform.shell = std::move(s);
  platform.single_instance = std::move(si);
  platform.files = std::move(f);
  platform.self_update = std::move(u);
  platform.launch_at_login = std::move(l);
  platform.random = std::move(r);
}

std::vector<ShownStartFailure>& shown_start_failures() {
  // Created on first use and kept for the whole process, so entries from one test are still there
  // in the next unless cleared through the returned reference.
  static std::vector<ShownStartFailure> shown;
  return shown;
}

}  // namespace zelk::fakes

namespace zelk::platform {

// Defines the platform's own function, so a test program linked with this file records the failure
// instead of showing it to a user.
void show_start_failure(const std::string& title, const std::string& text) {
  fakes::shown_start_failures().push_back({title, text});
}

}  // namespace zelk::platform
