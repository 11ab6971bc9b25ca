// An in-memory platform for unit tests of the core: every facility records what it was asked
// and answers what the test sets up.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zelk::fakes {

class FakeShell : public platform::Shell {
 public:
  // Hands over `desktop` unless `init_result` is a failure.
  platform::Result<platform::Desktop> init() override;
  int run(platform::MainTask on_ready, platform::MainTask on_exit) override;
  void exit(int code) override;
  void set_display_lost_handler(platform::MainTask handler) override { display_lost = std::move(handler); }
  void post_to_main(platform::MainTask task) override;
  void post_to_main_after(std::chrono::milliseconds delay, platform::MainTask task) override;
  void run_on_main(platform::MainTask task) override;
  bool on_main_thread() const override { return true; }
  platform::Status set_app_identity(const std::string& identifier) override;

  // Runs queued main-thread tasks until none is left.
  void drain();

  platform::Status init_result = platform::ok();
  platform::Desktop desktop;  // what init() makes
  std::optional<std::string> identity;
  std::deque<platform::MainTask> queue;
  // Tasks posted with a delay wait here (with it) until a test runs them.
  std::vector<std::pair<std::chrono::milliseconds, platform::MainTask>> delayed;
  std::optional<int> exit_code;
  bool ran = false;
  platform::MainTask display_lost;  // what a test calls as the display going
  // Runs inside run(), after on_ready, as the "life" of the loop; exit() may be called there.
  std::function<void()> while_running;
  std::vector<std::string>* log = nullptr;
};

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(platform::WindowConfig config, platform::WindowHandlers handlers);

  const std::string& label() const override { return config.label; }
  void load_url(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  std::optional<std::string> current_url() const override { return url; }
  void reload(bool bypass_cache) override;
  void set_zoom(double level) override;
  bool network_available() const override { return network; }
  bool find_in_page(platform::FindStep step) override;
  bool has_find_bar = true;  // false: as a window whose engine has no find of the program's
  // Holds `done` in `leaving` when `hold_leaving` is set (the page takes its time); else the
  // page is gone at once.
  void leave_page(platform::PageLeaving waits, std::function<void(bool left)> done) override {
    calls.push_back("leave page");
    leaving_waits = waits;
    if (hold_leaving) {
      leaving = std::move(done);
    } else {
      done(true);
    }
  }
  bool hold_leaving = false;
  std::function<void(bool)> leaving;
  platform::PageLeaving leaving_waits;

  platform::Status show() override;
  platform::Status hide() override;
  platform::Status focus() override;
  platform::Status minimize() override;
  platform::Status unminimize() override;
  platform::Status unmaximize() override;
  platform::Status unfullscreen() override;
  platform::Status center() override;
  platform::Status set_decorated(bool value) override;
  platform::Status set_position(platform::PhysicalPosition position) override;
  platform::Status set_inner_size(platform::PhysicalSize size) override;
  platform::Status set_inner_size_logical(platform::LogicalSize size) override;
  platform::Status set_overlay_icon(const std::optional<platform::OverlayIcon>& overlay) override;

  platform::Result<bool> is_visible() const override;
  platform::Result<bool> is_minimized() const override;
  platform::Result<bool> is_maximized() const override;
  platform::Result<bool> is_decorated() const override;
  platform::Result<platform::PhysicalSize> inner_size() const override;
  platform::Result<platform::PhysicalPosition> outer_position() const override;
  platform::Result<double> scale_factor() const override;
  std::vector<platform::MonitorRect> monitors() const override { return monitor_list; }
  std::optional<platform::MonitorRect> work_area() const override { return work; }
  platform::FrameExtents frame_extents() const override { return frame; }

  platform::WindowConfig config;
  platform::WindowHandlers handlers;

  // What the window is.
  std::optional<std::string> url;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool focused = false;
  double scale = 1.0;
  double zoom = 1.0;
  bool network = true;
  platform::PhysicalSize size{440, 860};
  platform::PhysicalPosition position{0, 0};
  std::optional<platform::OverlayIcon> overlay;
  std::vector<platform::MonitorRect> monitor_list{{0, 0, 1920, 1080}};
  std::optional<platform::MonitorRect> work = platform::MonitorRect{0, 0, 1920, 1080};
  platform::FrameExtents frame;

  // Operations that fail, by name ("show", "inner_size", ...).
  std::vector<std::string> failing;
  // Every operation asked for, in order, with its argument where it has one ("show",
  // "set_position 10,20", "load_url https://...", "evaluate ...").
  std::vector<std::string> calls;
  std::vector<std::string> scripts;

 private:
  bool fails(const char* name) const;
  platform::Status record(const char* name, std::string detail = {});
};

class FakeWindows : public platform::Windows {
 public:
  platform::WebviewRuntime runtime() const override { return runtime_info; }
  platform::Result<platform::Window*> create(const platform::WindowConfig& config,
                                             platform::WindowHandlers handlers) override;
  platform::Window* find(const std::string& label) override;

  FakeWindow* main() { return windows.empty() ? nullptr : windows.front().get(); }

  platform::WebviewRuntime runtime_info{std::string("2.50.6"), std::string("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15"), "linux"};
  std::optional<platform::Error> create_error;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  // Applied to each window before its `created` handler runs.
  std::function<void(FakeWindow&)> prepare;
};

class FakeSingleInstance : public platform::SingleInstance {
 public:
  platform::Result<platform::InstanceRole> acquire(const std::string& message, const platform::HandoverPolicy& policy,
                                                   platform::IncomingMessageHandler on_message) override;
  void release() override { released = true; }

  platform::Result<platform::InstanceRole> answer = platform::InstanceRole::First;
  std::optional<std::string> sent;
  platform::HandoverPolicy policy;
  platform::IncomingMessageHandler listener;
  bool released = false;
};

class FakeFiles : public platform::Files {
 public:
  platform::Result<std::filesystem::path> app_data_dir() const override;
  // Fails, as the real ones do, for content larger than `max_bytes`.
  platform::Result<std::string> read(const std::filesystem::path& path, std::size_t max_bytes) const override;
  platform::Status write_atomically(const std::filesystem::path& path, const std::string& bytes) override;
  // On the real disk (O_EXCL), for the folders the updater works in.
  platform::Result<std::unique_ptr<platform::NewFile>> create_new(const std::filesystem::path& path) override;

  std::optional<std::filesystem::path> dir = std::filesystem::path("/home/user/.config/com.pomet.desktop");
  std::map<std::filesystem::path, std::string> files;
  bool fail_writes = false;
  int writes = 0;
};

class FakeOpener : public platform::Opener {
 public:
  platform::Status open(const std::string& uri) override;
  std::vector<std::string> opened;
  bool fail = false;
};

class FakeNotifications : public platform::Notifications {
 public:
  void show(const platform::Notification& notification, Done done) override;
  void set_action_listener(std::function<void(const platform::NotificationAction&)> listener) override;

  // Answers the oldest notification held back; false when none waits.
  bool answer(platform::Status outcome = platform::ok());

  std::vector<platform::Notification> shown;
  std::optional<platform::Error> error;
  // Keeps each answer until answer() gives it, as a server that is slow to reply.
  bool hold = false;
  std::deque<Done> waiting;
  std::function<void(const platform::NotificationAction&)> listener;
};

class FakeTrayIcon : public platform::TrayIcon {
 public:
  explicit FakeTrayIcon(platform::TrayIconConfig config_in) : config(std::move(config_in)), tooltip(config.tooltip) {}
  const std::string& id() const override { return config.id; }
  platform::Status set_tooltip(const std::string& text) override;
  platform::Status set_checked(const std::string& entry_id, bool checked) override;
  platform::Status set_overlay(const std::optional<platform::RgbaImage>& image) override;

  // The check mark of `entry_id` as last set (at creation or later).
  std::optional<bool> checked(const std::string& entry_id) const;

  platform::TrayIconConfig config;
  std::string tooltip;
  std::optional<platform::RgbaImage> overlay;
  bool fail = false;  // every operation fails
  // "tooltip TEXT", "checked ID true", "overlay" / "overlay none", in order.
  std::vector<std::string> calls;
};

class FakeTray : public platform::Tray {
 public:
  bool host_available() const override { return host; }
  platform::Result<platform::TrayIcon*> create(platform::TrayIconConfig config) override;
  platform::TrayIcon* find(const std::string& id) override;

  FakeTrayIcon* icon() { return icons.empty() ? nullptr : icons.front().get(); }

  bool host = true;
  std::optional<platform::Error> create_error;
  std::vector<std::unique_ptr<FakeTrayIcon>> icons;
};

// Launch at login as a switch, with answers that can be made to fail.
class FakeLaunchAtLogin : public platform::LaunchAtLogin {
 public:
  void configure(platform::LoginLaunch launch) override { configured = std::move(launch); }
  platform::Result<bool> is_enabled() override;
  platform::Status enable() override;
  platform::Status disable() override;

  std::optional<platform::LoginLaunch> configured;
  bool registered = false;
  bool fail_reads = false;
  bool fail_changes = false;
  std::vector<std::string> calls;  // "is_enabled", "enable", "disable"
};

class FakeLauncherCount : public platform::LauncherCount {
 public:
  platform::Status set_count(std::int64_t count) override;
  std::vector<std::int64_t> counts;
};

// A generator that counts: each byte it gives is one more than the last (from `next`), so a
// test knows the bytes and no two fills are alike. `error` makes every fill fail.
class FakeRandom : public platform::Random {
 public:
  platform::Status fill(std::span<std::uint8_t> bytes) override;
  std::uint8_t next = 0;
  std::optional<platform::Error> error;
  int fills = 0;
};

// Has every key but those in `missing_keys`: a combination is named in the log as
// "Ctrl+Alt+Shift+Code", whatever order its text gave the modifiers.
class FakeGlobalShortcuts : public platform::GlobalShortcuts {
 public:
  platform::Result<platform::Shortcut> shortcut_for(const platform::KeyCombination& combination) const override;
  void register_shortcut(const platform::Shortcut& shortcut, const platform::ShortcutPurpose& purpose,
                         Done done) override;
  platform::Status unregister_shortcut(const platform::Shortcut& shortcut) override;
  void set_handler(Handler h) override { handler = std::move(h); }

  // The combination's name in the log, as shortcut_for() made it.
  std::string name_of(const platform::Shortcut& shortcut) const;
  // Plays a press or release of `accelerator` to the handler, as the desktop would.
  void report(std::string_view accelerator, platform::ShortcutState state);

  std::vector<std::string> missing_keys;  // codes shortcut_for() has no key for
  std::vector<std::string> refused;     // combinations (by name) whose registration is refused
  bool defer = false;                   // keep each outcome in `pending` instead of answering
  std::vector<std::pair<platform::Shortcut, Done>> pending;
  // "register Ctrl+Shift+KeyP ptt 눌러서 말하기", "unregister Ctrl+Shift+KeyP", in order.
  std::vector<std::string> calls;
  std::vector<std::thread::id> call_threads;
  std::vector<platform::Shortcut> registered;  // registered now
  Handler handler;

 private:
  mutable std::map<std::uint32_t, std::string> names_;
};

// Answers every dialog at once with `answer` (true unless a test says otherwise).
class FakeDialogs : public platform::Dialogs {
 public:
  void show(const platform::MessageDialog& dialog, std::function<void(bool)> closed) override;
  std::vector<platform::MessageDialog> shown;
  bool answer = true;
};

// Records what an install asks of the machine; the folder work is done for real on the paths
// given (a temporary folder in tests).
class FakeSelfUpdate : public platform::SelfUpdate {
 public:
  platform::UpdateTarget target() const override { return update_target; }
  platform::Result<std::filesystem::path> executable() const override { return executable_path; }
  platform::Result<std::filesystem::path> temp_dir() const override { return temp; }
  platform::Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                                           const std::string& prefix) override;
  platform::Status check_replaceable(const std::filesystem::path& dir) override;
  platform::Result<platform::ProbeResult> probe_start(const std::filesystem::path& executable,
                                                      std::chrono::milliseconds limit) override;
  platform::Status exchange_folders(const std::filesystem::path& fresh, const std::filesystem::path& current) override;
  platform::Status start_and_wait_started(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit) override;
  platform::Status relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                            const std::string& undone_update) override;
  bool started_by_update() const override { return started_by; }
  void report_started() override { calls.push_back("report_started"); }
  std::optional<std::string> undone_update() const override { return undone; }
  platform::Status load_program_modules() override { return modules_result; }
  platform::Status launch_installer(const std::string& program, const std::string& parameters) override;
  std::optional<std::string> system_root() const override { return root; }

  platform::UpdateTarget update_target{"linux", "x86_64", "zip", platform::InstallStyle::ReplaceFolder};
  platform::Result<std::filesystem::path> executable_path = std::filesystem::path("/opt/zelk/lib/zelk-desktop/zelk-desktop");
  platform::Result<std::filesystem::path> temp = std::filesystem::path("/tmp");
  std::optional<std::string> root;
  platform::Result<platform::ProbeResult> probe_answer = platform::ProbeResult{0, "zelk-desktop 0.2.4\n"};
  std::optional<platform::Error> exchange_error;
  std::optional<platform::Error> replaceable_error;
  bool new_program_starts = true;  // what start_and_wait_started answers
  bool started_by = false;
  std::optional<std::string> undone;
  platform::Status modules_result = platform::ok();
  // "check_replaceable", "make_private_dir <prefix>", "probe <name>", "exchange", "start <args>",
  // "relaunch <args>[ undone <version>]", ...
  std::vector<std::string> calls;
};

// A whole platform of fakes, with typed access to each. The desktop facilities are in the
// platform from the start (as for a feature, which runs once the desktop is started), or, for
// a test of the start-up, made by the shell's init() as a backend's are.
struct FakePlatform {
  enum class Desktop { Started, AtInit };
  explicit FakePlatform(Desktop desktop = Desktop::Started);
  platform::Platform platform;
  FakeShell* shell;
  FakeWindows* windows;
  FakeSingleInstance* single_instance;
  FakeFiles* files;
  FakeOpener* opener;
  FakeNotifications* notifications;
  FakeTray* tray;
  FakeGlobalShortcuts* global_shortcuts;
  FakeDialogs* dialogs;
  FakeSelfUpdate* self_update;
  FakeLaunchAtLogin* launch_at_login;
  FakeLauncherCount* launcher_count;
  FakeRandom* random;
};

// What `platform::show_start_failure` was asked to show in this process, in order (the tests'
// definition records instead of showing). A test that reads it clears it first.
struct ShownStartFailure {
  std::string title;
  std::string text;
};
std::vector<ShownStartFailure>& shown_start_failures();

}  // namespace zelk::fakes
