// The Linux backend's assembly. The instance lock and the data files are built here; the rest
// (GTK, WebKit, the session bus) is built when the shell is initialised, that is once this copy
// knows it is the first. Until then the desktop facilities stand in: a copy that does not start
// the desktop never touches the display, the bus or the toolkit.
#include "platform/platform.h"

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "platform/gtk/desktop_module.h"
#include "platform/gtk/files.h"
#include "platform/gtk/http_client.h"
#include "platform/gtk/self_update.h"
#include "platform/gtk/launch_at_login.h"
#include "platform/gtk/random.h"
#include "platform/gtk/single_instance.h"

namespace zelk::platform {

namespace {

constexpr const char* kNotLoaded = "the desktop is not started";

// The desktop facilities once built. Shared by the stand-ins.
struct Desktop {
  explicit Desktop(BackendOptions options) : options(std::move(options)) {}
  ~Desktop() { close(); }

  // The order the facilities depend on: windows go before the shell, which then sees their
  // going through to the display.
  void close() {
    loaded.global_shortcuts.reset();
    loaded.dialogs.reset();
    loaded.launcher_count.reset();
    loaded.tray.reset();
    loaded.notifications.reset();
    loaded.opener.reset();
    loaded.windows.reset();
    if (loaded.shell) loaded.shell->close_desktop();
    loaded.shell.reset();
  }

  Status load() {
    if (loaded.shell) return ok();
    gtk::create_desktop_facilities(options, loaded);
    if (!loaded.shell || !loaded.windows || !loaded.opener || !loaded.notifications || !loaded.tray ||
        !loaded.global_shortcuts || !loaded.dialogs || !loaded.launcher_count)
      return fail("the desktop facilities are incomplete");
    if (listener) loaded.notifications->set_action_listener(std::move(listener));
    if (shortcut_handler) loaded.global_shortcuts->set_handler(std::move(shortcut_handler));
    return ok();
  }

  BackendOptions options;
  Platform loaded;  // only its desktop facilities are used
  std::function<void(const NotificationAction&)> listener;  // set before loading
  GlobalShortcuts::Handler shortcut_handler;                // set before loading
};

class StandInShell final : public Shell {
 public:
  explicit StandInShell(std::shared_ptr<Desktop> desktop)
      : desktop_(std::move(desktop)), main_thread_(std::this_thread::get_id()) {}

  Status init() override {
    if (auto loaded = desktop_->load(); !loaded) return loaded;
    return real()->init();
  }
  int run(MainTask on_ready, MainTask on_exit) override {
    if (Shell* shell = real()) return shell->run(std::move(on_ready), std::move(on_exit));
    if (on_exit) on_exit();
    return 1;
  }
  void exit(int code) override {
    if (Shell* shell = real()) shell->exit(code);
  }
  void post_to_main(MainTask task) override {
    if (Shell* shell = real()) shell->post_to_main(std::move(task));
  }
  void post_to_main_after(std::chrono::milliseconds delay, MainTask task) override {
    if (Shell* shell = real()) shell->post_to_main_after(delay, std::move(task));
  }
  void run_on_main(MainTask task) override {
    if (Shell* shell = real()) shell->run_on_main(std::move(task));
  }
  bool on_main_thread() const override {
    if (Shell* shell = real()) return shell->on_main_thread();
    return std::this_thread::get_id() == main_thread_;
  }
  Status set_app_identity(const std::string& identifier) override {
    if (Shell* shell = real()) return shell->set_app_identity(identifier);
    return fail(kNotLoaded);
  }
  void close_desktop() override { desktop_->close(); }

 private:
  Shell* real() const { return desktop_->loaded.shell.get(); }
  std::shared_ptr<Desktop> desktop_;
  std::thread::id main_thread_;
};

class StandInWindows final : public Windows {
 public:
  explicit StandInWindows(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  WebviewRuntime runtime() const override {
    if (Windows* windows = real()) return windows->runtime();
    return WebviewRuntime{
        .version = fail(kNotLoaded), .native_agent = std::nullopt, .os_tag = "linux", .microphone_needs_sample_rate = false};
  }
  Result<Window*> create(const WindowConfig& config, WindowHandlers handlers) override {
    if (Windows* windows = real()) return windows->create(config, std::move(handlers));
    return fail(kNotLoaded);
  }
  Window* find(const std::string& label) override {
    if (Windows* windows = real()) return windows->find(label);
    return nullptr;
  }

 private:
  Windows* real() const { return desktop_->loaded.windows.get(); }
  std::shared_ptr<Desktop> desktop_;
};

class StandInOpener final : public Opener {
 public:
  explicit StandInOpener(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  Status open(const std::string& uri) override {
    if (Opener* opener = desktop_->loaded.opener.get()) return opener->open(uri);
    return fail(kNotLoaded);
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class StandInNotifications final : public Notifications {
 public:
  explicit StandInNotifications(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  void show(const Notification& notification, Done done) override {
    if (Notifications* real = desktop_->loaded.notifications.get()) return real->show(notification, std::move(done));
    done(fail(kNotLoaded));
  }
  void set_action_listener(std::function<void(const NotificationAction&)> listener) override {
    if (Notifications* real = desktop_->loaded.notifications.get()) {
      real->set_action_listener(std::move(listener));
    } else {
      desktop_->listener = std::move(listener);
    }
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class StandInTray final : public Tray {
 public:
  explicit StandInTray(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  bool host_available() const override {
    if (Tray* tray = desktop_->loaded.tray.get()) return tray->host_available();
    return false;
  }
  Result<TrayIcon*> create(TrayIconConfig config) override {
    if (Tray* tray = desktop_->loaded.tray.get()) return tray->create(std::move(config));
    return fail(kNotLoaded);
  }
  TrayIcon* find(const std::string& id) override {
    if (Tray* tray = desktop_->loaded.tray.get()) return tray->find(id);
    return nullptr;
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class StandInLauncherCount final : public LauncherCount {
 public:
  explicit StandInLauncherCount(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  Status set_count(std::int64_t count) override {
    if (LauncherCount* real = desktop_->loaded.launcher_count.get()) return real->set_count(count);
    return fail(kNotLoaded);
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class StandInGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit StandInGlobalShortcuts(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  Result<Shortcut> parse(std::string_view accelerator) const override {
    if (GlobalShortcuts* real = desktop_->loaded.global_shortcuts.get()) return real->parse(accelerator);
    return fail(kNotLoaded);
  }
  void register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) override {
    if (GlobalShortcuts* real = desktop_->loaded.global_shortcuts.get())
      return real->register_shortcut(shortcut, purpose, std::move(done));
    done(fail(kNotLoaded));
  }
  Status unregister_shortcut(const Shortcut& shortcut) override {
    if (GlobalShortcuts* real = desktop_->loaded.global_shortcuts.get()) return real->unregister_shortcut(shortcut);
    return fail(kNotLoaded);
  }
  void set_handler(Handler handler) override {
    if (GlobalShortcuts* real = desktop_->loaded.global_shortcuts.get()) {
      real->set_handler(std::move(handler));
    } else {
      desktop_->shortcut_handler = std::move(handler);
    }
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class StandInDialogs final : public Dialogs {
 public:
  explicit StandInDialogs(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  void show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) override {
    if (Dialogs* real = desktop_->loaded.dialogs.get()) return real->show(dialog, std::move(closed));
    closed(false);
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace

Platform create_platform(const BackendOptions& options) {
  // Views that paint on the CPU need no GL in this process before the first view, which would
  // take a seventh of a second before the web process can start. Set now, before any thread
  // exists; a value the user set stays.
  if (options.web_engine.hardware_acceleration == WebEngineOptions::Acceleration::Never)
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);

  auto desktop = std::make_shared<Desktop>(options);
  Platform platform;
  platform.shell = std::make_unique<StandInShell>(desktop);
  platform.windows = std::make_unique<StandInWindows>(desktop);
  platform.single_instance = std::make_unique<gtk::GtkSingleInstance>(options.app_id);
  platform.files = std::make_unique<gtk::GtkFiles>(options.app_id);
  platform.opener = std::make_unique<StandInOpener>(desktop);
  platform.notifications = std::make_unique<StandInNotifications>(desktop);
  platform.tray = std::make_unique<StandInTray>(desktop);
  platform.global_shortcuts = std::make_unique<StandInGlobalShortcuts>(desktop);
  platform.dialogs = std::make_unique<StandInDialogs>(desktop);
  platform.self_update = std::make_unique<gtk::GtkSelfUpdate>();
  platform.launch_at_login = std::make_unique<gtk::GtkLaunchAtLogin>(options.app_id);
  platform.launcher_count = std::make_unique<StandInLauncherCount>(desktop);
  platform.random = std::make_unique<gtk::GtkRandom>();
  platform.http = std::make_unique<gtk::GtkHttpClients>(options.test_ca_file);
  return platform;
}

}  // namespace zelk::platform
