// The GTK shell: toolkit start, the GLib main loop with its signal exits, the loss of the X
// display, and the hand-overs of work from other threads to the main thread.
#include "platform/gtk/shell.h"

#include <utility>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
// Xlib names a type Status, as the program does.
#undef Status

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace zelk::platform::gtk {

namespace {

// Runs a heap task once; no exception may leave a GLib callback.
gboolean run_task(gpointer data) {
  try {
    (*static_cast<MainTask*>(data))();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<MainTask*>(data); }

void queue(MainTask task, int priority) {
  g_idle_add_full(priority, run_task, new MainTask(std::move(task)), delete_task);
}

// The window system's events that arrived before the exit (a move or resize the user just
// made, say) are handled before the window's state is read for the last time: an exit asked
// right after a resize would otherwise save the size from before it. Only window-system events
// run here, no other work of the main loop.
void handle_pending_window_events() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  gdk_display_sync(display);
  constexpr int kMostEvents = 1000;
  for (int i = 0; i < kMostEvents; ++i) {
    GdkEvent* event = gdk_display_get_event(display);
    if (event == nullptr) break;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// What runs when the X connection breaks. Xlib's handler has no place for a pointer of its own.
MainTask& display_lost_handler() {
  static MainTask handler;
  return handler;
}

// Xlib calls this when the connection to the X server broke (the server ended, as at a
// sign-out): GDK's own handler would end the process at once. The handler here may only do
// what needs no display, and the process must not return into the toolkit, which would talk to
// the dead connection again; so it ends here, with GDK's exit code for the case.
int display_lost(Display*) {
  if (const MainTask& handler = display_lost_handler()) {
    try {
      handler();
    } catch (...) {
    }
  }
  ::_exit(1);
}

}  // namespace

GtkShell::GtkShell(const platform::BackendOptions& options, DesktopBuilder build_desktop)
    : product_name_(options.product_name),
      build_desktop_(std::move(build_desktop)),
      // The idle source holds no pointer to the shell: the default context outlives it.
      handover_([this] { queue(handover_.runner(), G_PRIORITY_DEFAULT); }) {}

GtkShell::~GtkShell() = default;

Result<Desktop> GtkShell::init() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open the display ") +
                (display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)"));
  }
  // After the toolkit has set its own, which this one replaces.
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY(display))
    XSetIOErrorHandler(display_lost);
  if (!build_desktop_) return Desktop{};
  return build_desktop_(*this);
}

int GtkShell::run(MainTask on_ready, MainTask on_exit) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(mutex_);
    loop_ = loop;
  }
  handover_.loop_started();
  handover_.post(std::move(on_ready));

  auto on_signal = [](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
  };
  // The page hears these, unless one came already: then the system insists.
  auto on_quit_signal = [](gpointer data) -> gboolean {
    auto* self = static_cast<GtkShell*>(data);
    if (!self->quit_handler_ || std::exchange(self->quit_asked_, true)) {
      self->exit(0);
      return G_SOURCE_CONTINUE;
    }
    try {
      self->quit_handler_();
    } catch (...) {
      self->exit(0);
    }
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, this);
  const guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
  // The end of the terminal or of the session that started the program.
  const guint hangup = g_unix_signal_add(SIGHUP, on_quit_signal, this);

  g_main_loop_run(loop);

  g_source_remove(term);
  g_source_remove(interrupt);
  g_source_remove(hangup);
  {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }
  handover_.loop_ended();

  handle_pending_window_events();
  if (on_exit) {
    try {
      on_exit();
    } catch (...) {
    }
  }
  // What the handler writes is written by now; what it uses may go once run() returns.
  display_lost_handler() = nullptr;
  quit_handler_ = nullptr;
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

void GtkShell::close_desktop() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkShell::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  // Quitting from inside the loop cannot be lost the way a quit issued just before
  // g_main_loop_run would be; an exit asked before run() takes effect as the loop starts.
  queue(
      [this] {
        std::lock_guard lock(mutex_);
        if (loop_ != nullptr) g_main_loop_quit(loop_);
      },
      G_PRIORITY_HIGH);
}

void GtkShell::set_display_lost_handler(MainTask handler) { display_lost_handler() = std::move(handler); }

void GtkShell::set_quit_handler(MainTask handler) { quit_handler_ = std::move(handler); }

void GtkShell::post_to_main(MainTask task) { handover_.post(std::move(task)); }

void GtkShell::post_to_main_after(std::chrono::milliseconds delay, MainTask task) {
  if (!task) return;
  const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_task, new MainTask(std::move(task)), delete_task);
}

void GtkShell::run_on_main(MainTask task) { handover_.run_on_main(std::move(task)); }

bool GtkShell::on_main_thread() const { return handover_.on_main_thread(); }

Status GtkShell::set_app_identity(const std::string& identifier) {
  if (identifier.empty()) return fail("empty application identifier");
  // The program name is the X resource name and names WebKit's data folders; the class is
  // the WM_CLASS class that desktop entries and notification servers match against.
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
  if (g_get_application_name() == nullptr || product_name_ != g_get_application_name())
    g_set_application_name(product_name_.c_str());
  return ok();
}

}  // namespace zelk::platform::gtk
