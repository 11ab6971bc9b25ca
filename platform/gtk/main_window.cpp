// The main window and its view: construction, the signal shims into the core's handlers, the
// address of the document on screen, and the window operations.
#include "platform/gtk/main_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib names a type Status, as the program does.
#undef Status

#include <cmath>
#include <cstdio>

#include "platform/gtk/bridge.h"
#include "platform/gtk/clipboard_askers.h"
#include "platform/gtk/clipboard_text.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/emoji_style.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/full_screen.h"
#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/gtk/navigation_decisions.h"
#include "platform/gtk/page_health.h"
#include "platform/gtk/page_menu.h"
#include "platform/gtk/page_files.h"
#include "platform/gtk/permission_dialog.h"
#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/icon_image.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/printing.h"
#include "platform/gtk/script_dialog.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/user_input.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window_geometry.h"
#include "platform/gtk/window_list.h"

namespace zelk::platform::gtk {

namespace {

// The bridge world's handler that hears the top document's window.close().
constexpr const char* kPageCloseHandler = "zelkPageClose";
// Set in the bridge world (which the page cannot see) once the page let a quit go.
constexpr const char* kPageLeftFlag = "zelkPageLeft";

// The colour channels stay 0 to 255 while alpha is scaled to 0 to 1: white with alpha 128 ends in
// 0.502. The longest result has 23 characters, well within the buffer.
std::string css_rgba(Rgba color) {
  char text[32];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", color.r, color.g, color.b, color.a / 255.0);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Signal shims.

struct GtkMainWindow::Signals {
  // Two judges in order: the program's handler for a server's answer, then navigation_ for the
  // rest. TRUE tells WebKit that the decision has been dealt with here; FALSE leaves it to the
  // engine's default.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // The answer is judged before anything of it runs: a server error of the app page never
    // gets to be the page.
    if (auto answer = server_answer_of(decision, type); answer && self->handlers_.server_answered) {
      // The handler runs code outside this class, so a reference of our own keeps the decision
      // valid until it has been ignored or passed over.
      g_object_ref(decision);
      const bool replaced = self->handlers_.server_answered(*answer);
      if (replaced) webkit_policy_decision_ignore(decision);
      g_object_unref(decision);
      if (replaced) return TRUE;
    }
    // The last argument says whether a document is on screen yet; it is false before the first
    // commit and after the web process has ended.
    return self->navigation_->decide(decision, type, self->committed_uri_.has_value()) ? TRUE : FALSE;
  }

  // window.open() arrives here without a policy decision. No second view is ever made.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<GtkMainWindow*>(data)->navigation_->create(action);
    return nullptr;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<GtkMainWindow*>(data)->load_changed(event);
  }

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    // TRUE: the program shows a page of its own instead of the engine's error text.
    return static_cast<GtkMainWindow*>(data)->load_failed(uri, error) ? TRUE : FALSE;
  }

  static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // Both helpers share one channel from the web process. Each says whether the message was its
    // own, and a message that neither takes is left to WebKit by FALSE.
    if (self->clipboard_askers_->message(message)) return TRUE;
    return self->navigation_->guard_message(message) ? TRUE : FALSE;
  }

  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<GtkMainWindow*>(data)->web_process_ended();
  }

  // Connected after the view's own handler, so it sees only what the page left alone: WebKit
  // hands a key back to the widget when the page did not handle it.
  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    const KeyStroke press = key_stroke_of(event);
    // The program's own shortcuts come before the editing keys, so a key the handler takes never
    // reaches run_edit_key. TRUE also stops GTK from passing the key on.
    if (self->handlers_.key_unhandled && self->handlers_.key_unhandled(press)) return TRUE;
    return run_edit_key(WEBKIT_WEB_VIEW(self->view_), self->owner_.options().page_editing, press) ? TRUE : FALSE;
  }

  // FALSE: the engine shows the menu as rewritten.
  static gboolean context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                               gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    rewrite_page_menu(view, menu, hit, self->owner_.options().page_editing, self->window_,
                      self->owner_.options().expose_dialog_text);
    return FALSE;
  }

  // window.print(): the dialog is run here, so the page's call returns when it is closed.
  static gboolean print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // TRUE is returned even when printing is refused or has no handler: otherwise WebKit would go
    // on to show its own print dialog.
    if (self->handlers_.print_requested && self->handlers_.print_requested())
      run_print_dialog(operation, self->gtk_window());
    return TRUE;
  }

  static void uri_changed(GObject*, GParamSpec*, gpointer data) { static_cast<GtkMainWindow*>(data)->uri_changed(); }

  static gboolean tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                             gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (!self->owner_.test_trust().allow_if_trusted(self->owner_.web_context(), uri, certificate)) {
      // Never bypassed: the load fails, and load-failed follows.
      self->tls_failed_uri_ = uri != nullptr ? uri : "";
      return FALSE;
    }
    // The failed load cannot go on by itself, so the address is asked for again now that the
    // certificate has been allowed for it. TRUE keeps WebKit from reporting the first try as a
    // failure.
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }

  static gboolean permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // With no permission handler set, this default-made decision is the answer; the request is
    // answered either way and never left hanging.
    PermissionDecision decision;
    PermissionRequest wanted = describe_permission_request(request);
    // The user's recent activity is added for the handler to weigh. user_input_ is gone once the
    // window is destroyed, and the request then keeps the values it was described with.
    if (self->user_input_) {
      wanted.window_focused = self->user_input_->window_focused();
      wanted.seconds_since_input = self->user_input_->seconds_since_input();
    }
    // The asker comes from clipboard_askers_, which is fed by user_message(). It is taken only for
    // a clipboard read, so other requests leave it in place.
    if (wanted.clipboard_read) wanted.asking_document = self->clipboard_askers_->take();
    if (self->handlers_.permission) decision = self->handlers_.permission(wanted);
    answer_permission_request(request, decision, self->gtk_window());
    return TRUE;
  }

  static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // FALSE leaves the dialog to WebKit's own handling.
    if (!self->handlers_.script_dialog) return FALSE;
    ScriptDialogRequest request = describe_script_dialog(dialog);
    request.window_visible = self->on_screen();
    request.quitting = self->leaving_ != nullptr;
    const ScriptDialogAnswer answer = self->handlers_.script_dialog(request);
    // Only a beforeunload question asked during leave_page() can end the quit. A refusal there
    // goes to stay_on_page(); consent needs nothing here, because the view's close signal follows.
    // An alert shown during a quit does not count as an answer.
    const bool quit_question = request.quitting && request.kind == ScriptDialogKind::BeforeUnload;
    run_script_dialog(dialog, self->gtk_window(), answer, self->owner_.options().expose_dialog_text,
                      [self, quit_question](bool accepted) {
                        if (quit_question && !accepted) self->stay_on_page();
                      });
    return TRUE;
  }

  // The page's consent to a quit's close (window.close() itself comes as kPageCloseEvent).
  static void close(WebKitWebView*, gpointer data) { static_cast<GtkMainWindow*>(data)->page_asked_to_close(); }

  static void page_close_event(WebKitUserContentManager*, gpointer /*result*/, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // Ignored during a quit, when the view's close signal drives the steps, and before a document
    // has committed, when there is no address to report.
    if (!self->leaving_ && self->committed_uri_ && self->handlers_.page_closed)
      self->handlers_.page_closed(*self->committed_uri_);
  }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // TRUE keeps the window open. With no handler, GTK's default runs and destroys the window,
    // which leads to destroyed().
    if (!self->handlers_.close_requested) return FALSE;
    return self->handlers_.close_requested() ? TRUE : FALSE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // The helpers were built on the window or the view, so they go before the pointers are
    // cleared. From then on require_window() fails and the page methods return early, while this
    // object itself lives on until its owner deletes it.
    self->page_files_.reset();
    self->clipboard_text_.reset();
    self->find_bar_.reset();
    self->full_screen_.reset();
    self->user_input_.reset();
    self->window_ = nullptr;
    self->view_ = nullptr;
  }

  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    static_cast<GtkMainWindow*>(data)->report_geometry();
    return FALSE;
  }

  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // The map event comes again each time the window is shown after being hidden or restored;
    // first_shown is called for the first one only.
    if (self->shown_once_) return FALSE;
    self->shown_once_ = true;
    if (self->handlers_.first_shown) self->handlers_.first_shown();
    return FALSE;
  }

  static void shown(GtkWidget*, gpointer data) { static_cast<GtkMainWindow*>(data)->visibility_changed(true); }
  static void hidden(GtkWidget*, gpointer data) { static_cast<GtkMainWindow*>(data)->visibility_changed(false); }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // Kept because on_screen() and is_minimized() read the minimized state from here. A change of
    // state can also change the size, so the geometry is checked as well.
    self->window_state_ = event->new_window_state;
    self->report_geometry();
    return FALSE;
  }
};

// ---------------------------------------------------------------------------------------------
// Construction.

GtkMainWindow::GtkMainWindow(GtkWindowList& owner, const WindowConfig& config, WindowHandlers handlers)
    : owner_(owner), label_(config.label), handlers_(std::move(handlers)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(config.size.width)),
                              static_cast<int>(std::lround(config.size.height)));
  GdkGeometry hints{};
  // GTK takes whole numbers, so sizes are rounded to the nearest: 799.6 becomes 800. The same
  // hints are handed to FullScreen further down.
  hints.min_width = static_cast<int>(std::lround(config.min_size.width));
  hints.min_height = static_cast<int>(std::lround(config.min_size.height));
  hints.max_width = static_cast<int>(std::lround(config.max_size.width));
  hints.max_height = static_cast<int>(std::lround(config.max_size.height));
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));

  // The window's own background, seen before the page paints.
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  const std::string rule = "window { background-color: " + css_rgba(config.background) + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  if (auto icon = pixbuf_from_png(owner.options().window_icon_png)) gtk_window_set_icon(GTK_WINDOW(window_), icon.get());

  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Commands from the page arrive here as calls that carry their own reply.
  bridge_ = std::make_unique<Bridge>(content.get(), owner.shell(), [this](CommandCall call) {
    if (handlers_.command) {
      handlers_.command(std::move(call));
    } else {
      // Without a handler the call is still answered, so that the page's side is not left waiting.
      call.reply(fail("not available"));
    }
  });
  // window.close() of the top document, relayed from the bridge's world, where the page cannot
  // reach the handler.
  {
    // Once the page has consented to a quit, the document that replaces it would run the
    // page's beforeunload again: this first listener stops it then.
    const std::string relay = std::string("window.addEventListener('") + platform::kPageCloseEvent +
                              "', () => window.webkit.messageHandlers." + kPageCloseHandler + ".postMessage(''));" +
                              "window.addEventListener('beforeunload', (e) => {"
                              " if (globalThis." + kPageLeftFlag + ") e.stopImmediatePropagation(); }, true);";
    // Injected at document start, so that the beforeunload listener is registered before the
    // page's own scripts run; listeners are called in order, and stopping the event only holds
    // back later ones. Only the top document gets it, so a frame's window.close() is not relayed.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    const std::string signal = std::string("script-message-received::") + kPageCloseHandler;
    // Connected before the handler is registered below, so that no message can arrive unheard. The
    // id and the manager are kept because the destructor has to undo this connection separately.
    page_close_signal_ = g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(Signals::page_close_event), this);
    content_ = content.get();
    webkit_user_content_manager_register_script_message_handler_in_world(content.get(), kPageCloseHandler, kBridgeWorld);
  }
  // No world is named here, so these scripts run in the page's own world and share its globals,
  // unlike the relay above.
  for (const std::string& source : config.top_frame_scripts) {
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
  }

  auto settings = make_view_settings(owner.options(), config);
  add_emoji_style(content.get(), settings.get());
  // The context and the content manager can only be given while the view is being made, hence
  // g_object_new with properties. The scripts and the bridge are already in place, so the first
  // document gets them too.
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner.web_context(), "settings",
                                  settings.get(), "user-content-manager", content.get(), nullptr));
  clipboard_askers_ = std::make_unique<ClipboardAskers>();
  navigation_ = std::make_unique<NavigationDecisions>(
      WEBKIT_WEB_VIEW(view_), NavigationDecisions::Handlers{.navigation = handlers_.navigation,
                                                            .navigation_outcome = handlers_.navigation_outcome,
                                                            .new_window = handlers_.new_window,
                                                            .sound_allowed = handlers_.sound_allowed});
  downloads_ = std::make_unique<Downloads>(
      handlers_.download, handlers_.download_finished,
      [this](const std::string& uri) -> std::optional<Downloads::Origin> {
        // A download knows only its address; navigation_ is asked what it noted about the
        // navigation to it. When it knows nothing, the download has no origin, rather than one
        // that claims a user's click.
        auto facts = navigation_ ? navigation_->facts_for(uri) : std::nullopt;
        if (!facts) return std::nullopt;
        return Downloads::Origin{.user_gesture = facts->user_gesture, .main_frame = facts->main_frame};
      },
      [this] { return gtk_window(); });

  const GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                           config.background.a / 255.0};
  // The view paints over the window, so it needs the same background as the style rule above.
  // Channels are scaled from 0 to 255 down to 0 to 1: 51 becomes 0.2.
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(Signals::uri_changed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(Signals::tls_errors), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::permission), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::user_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::web_process_terminated), this);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(Signals::key_press), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::context_menu), this);
  g_signal_connect(view_, "print", G_CALLBACK(Signals::print), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::script_dialog), this);
  g_signal_connect(view_, "close", G_CALLBACK(Signals::close), this);
  // Made only when somebody listens; without it network_available() answers true.
  if (handlers_.network_changed) network_ = std::make_unique<NetworkWatch>(handlers_.network_changed);

  // These helpers need the finished view or window, and they exist before the window's signals are
  // connected, so destroyed() finds them all.
  user_input_ = std::make_unique<UserInput>(view_);
  full_screen_ = std::make_unique<FullScreen>(window_, view_, hints);
  clipboard_text_ = std::make_unique<ClipboardText>(window_);
  page_files_ = std::make_unique<PageFiles>(view_, handlers_.page_file_taken, config.page_files_wait_seconds);

  // This also puts the view into the window, which has had no child until now.
  add_find_bar(config.find_bar);

  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroyed), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(Signals::mapped), this);
  // After the toolkit's own handlers, so that the window's visibility has changed by then.
  g_signal_connect_after(window_, "show", G_CALLBACK(Signals::shown), this);
  // Handlers that ask on_screen() or is_visible() from visibility_changed therefore get the new
  // state.
  g_signal_connect_after(window_, "hide", G_CALLBACK(Signals::hidden), this);
}

// Helpers go first, while the widgets they were built on are still there. If the window was
// destroyed earlier, destroyed() has already reset some of them and cleared window_, and resetting
// again does nothing.
GtkMainWindow::~GtkMainWindow() {
  network_.reset();
  page_files_.reset();
  clipboard_text_.reset();
  find_bar_.reset();
  full_screen_.reset();
  user_input_.reset();
  downloads_.reset();
  navigation_.reset();
  if (window_ != nullptr) {
    // Destroying the window emits hide and destroy. Disconnecting first keeps those signals from
    // reaching an object that is half taken apart.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  // This signal belongs to the content manager, so the two calls by data above, for the window and
  // the view, do not cover it.
  if (page_close_signal_ != 0) g_signal_handler_disconnect(content_, page_close_signal_);
  bridge_.reset();
}

// The order matters: created runs before the window shows and before the first load, so the owner
// can still place or size the window. It may also show the window itself, hence the visibility
// check.
void GtkMainWindow::start(const WindowConfig& config) {
  if (handlers_.created) handlers_.created(*this);
  if (config.visible && window_ != nullptr && !gtk_widget_get_visible(window_)) gtk_widget_show(window_);
  load_url(config.url);
}

// The guard at the head of the window operations. window_ is null from the destroy signal on, even
// though callers may still hold this object.
Status GtkMainWindow::require_window() const {
  if (window_ == nullptr) return fail("the window is gone");
  return ok();
}

GtkWindow* GtkMainWindow::gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

void GtkMainWindow::visibility_changed(bool visible) {
  if (handlers_.visibility_changed) handlers_.visibility_changed(visible);
}

void GtkMainWindow::report_geometry() {
  // Before it is realized the window has no GDK window to measure.
  if (window_ == nullptr || !gtk_widget_get_realized(window_)) return;
  // Configure and state events arrive often, many with nothing new; moved and resized are called
  // only for a changed value. The new value is stored before the handler runs, so a handler that
  // causes another event does not get the same value twice.
  if (auto position = outer_position(); position && position.value() != last_position_) {
    last_position_ = *position;
    if (handlers_.moved) handlers_.moved(*position);
  }
  if (auto size = inner_size(); size && size.value() != last_size_) {
    last_size_ = *size;
    if (handlers_.resized) handlers_.resized(*size);
  }
}

// ---------------------------------------------------------------------------------------------
// The page.

void GtkMainWindow::load_url(const std::string& url) {
  if (view_ == nullptr) return;
  // The view reports the new address at once; the page on screen stays the caller until the
  // new document commits.
  own_load_pending_ = true;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
}

void GtkMainWindow::evaluate_script(const std::string& script) {
  if (view_ == nullptr) return;
  // Runs in the page's own world. No callback is given, so the script's result and its errors are
  // dropped.
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The address of the document on screen, not of a load under way. Empty until the first commit and
// again after the web process has ended.
std::optional<std::string> GtkMainWindow::current_url() const { return committed_uri_; }

void GtkMainWindow::reload(bool bypass_cache) {
  if (view_ == nullptr) return;
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(WEBKIT_WEB_VIEW(view_));
  } else {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view_));
  }
}

void GtkMainWindow::set_zoom(double level) {
  // Written as a negated comparison so that NaN is refused along with zero and negative levels.
  if (view_ == nullptr || !(level > 0)) return;
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view_), level);
}

// The find bar sits above the view and takes no room until it is opened.
void GtkMainWindow::add_find_bar(const FindBarSetup& setup) {
  // Keys pressed in the bar do not pass through the view, so the program's shortcuts are offered
  // them here through the same handler that key_press() uses.
  find_bar_ = std::make_unique<FindBar>(view_, setup, handlers_.find_matches_text, [this](const GdkEventKey* event) {
    return handlers_.key_unhandled && handlers_.key_unhandled(key_stroke_of(event));
  });
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The bar gets only the height it asks for and the view takes all the rest. The window itself is
  // not shown here; start() or show() does that.
  gtk_box_pack_start(GTK_BOX(box), find_bar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(view_);
  gtk_widget_show(box);
}

bool GtkMainWindow::find_in_page(FindStep step) {
  // The bar is gone once the window has been destroyed; false says that nothing was searched.
  if (!find_bar_) return false;
  find_bar_->step(step);
  return true;
}

bool GtkMainWindow::network_available() const { return network_ == nullptr || network_->available(); }

// Keeps the record of which document is on screen. A normal load goes started, committed,
// finished; a load that fails before its commit leaves the old document and its address in place.
void GtkMainWindow::load_changed(int event) {
  // The blank document that unload_page() loads is no page of the program: its events must not
  // change committed_uri_ or reach the handlers.
  if (leaving_ && leaving_->unloading) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      provisional_ = true;
      load_failed_ = false;
      own_load_pending_ = false;
      // If the navigation guard may still stop this load, its start is held back. The commit
      // reports it after all, and so does an ordinary failure; a stop by the guard drops it.
      if (navigation_->main_load_may_be_stopped()) {
        load_started_unreported_ = true;
      } else {
        report_load_started();
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      provisional_ = false;
      // A start held back is reported now, so handlers see page_load_started before
      // page_committed.
      if (load_started_unreported_) report_load_started();
      // Taken before page_committed is called, since that call passes the new address on.
      take_shown_uri();
      tls_failed_uri_.clear();
      if (full_screen_) full_screen_->page_gone();
      if (committed_uri_ && handlers_.page_committed) handlers_.page_committed(*committed_uri_);
      break;
    case WEBKIT_LOAD_FINISHED:
      // If another load is already on its way, the view shows that load's address, which is not
      // the finished document's.
      if (!provisional_ && !own_load_pending_) take_shown_uri();
      // The engine ends a failed load too; only a document that came whole counts.
      if (!load_failed_ && !own_load_pending_ && committed_uri_ && handlers_.page_loaded)
        handlers_.page_loaded(*committed_uri_);
      break;
    default:
      break;
  }
}

void GtkMainWindow::report_load_started() {
  load_started_unreported_ = false;
  if (handlers_.page_load_started) handlers_.page_load_started();
}

// Returns whether the program took over the failure. The flags are settled before any handler
// runs, so a handler that starts a new load from here begins with a clean state.
bool GtkMainWindow::load_failed(const char* uri, const GError* error) {
  if (leaving_ && leaving_->unloading) return false;
  // The page on screen stays, so address changes within it count again in uri_changed().
  provisional_ = false;
  load_failed_ = true;
  const bool held = uri != nullptr && g_strcmp0(uri, guard::kHeldUri) == 0;
  if (load_started_unreported_) {
    // A load the navigation guard stopped never started for the page on screen.
    if (held) {
      load_started_unreported_ = false;
    } else {
      report_load_started();
    }
  }
  // tls_errors() noted the address just before; a match marks this failure as one of the
  // certificate. The note is cleared at once, so that a later failure of the same address for
  // another reason is not taken for it.
  const bool tls = uri != nullptr && !tls_failed_uri_.empty() && tls_failed_uri_ == uri;
  tls_failed_uri_.clear();
  // A load the guard held back is no failure to tell the program about.
  if (held || uri == nullptr || !handlers_.load_failed) return false;
  return handlers_.load_failed(LoadFailure{.url = uri, .kind = load_failure_kind(error, tls)});
}

// What belonged to the lost document is dropped before the program hears of it: the navigation
// state, the clipboard askers, full screen and the find bar. The handler may thus load a page
// right away.
void GtkMainWindow::web_process_ended() {
  navigation_->web_process_ended();
  clipboard_askers_->clear();
  if (full_screen_) full_screen_->page_gone();
  if (find_bar_) find_bar_->close();
  // No document is left; the next one starts in a new web process.
  committed_uri_.reset();
  provisional_ = false;
  load_started_unreported_ = false;
  if (handlers_.web_process_ended) handlers_.web_process_ended();
}

// ---------------------------------------------------------------------------------------------
// Letting the page go, and window.close().

bool GtkMainWindow::on_screen() const {
  // GTK still counts a minimized window as visible, so the iconified state is checked as well.
  return window_ != nullptr && gtk_widget_get_visible(window_) && (window_state_ & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

// Starts a quit's talk with the page. Consent runs through page_asked_to_close() and unload_page()
// to done(true); a refused beforeunload dialog runs through stay_on_page() to done(false). With no
// view there is nobody to ask, so done(true) comes at once.
void GtkMainWindow::leave_page(PageLeaving waits, std::function<void(bool left)> done) {
  if (view_ == nullptr || leaving_) {
    if (done) done(true);
    return;
  }
  // Set before the close is tried, because script_dialog() and page_asked_to_close() tell a quit
  // from an ordinary close by it.
  leaving_ = std::make_unique<Leaving>(Leaving{.waits = waits, .done = std::move(done)});
  // The page's beforeunload runs first; the view's close signal says that the page let go.
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view_));
}

void GtkMainWindow::stay_on_page() {
  // Moved out before done is called, so that the callback finds no quit under way and may start a
  // new one. After consent, a late refusal no longer reports false.
  auto leaving = std::move(leaving_);
  if (leaving && !leaving->unloading && leaving->done) leaving->done(false);
}

void GtkMainWindow::page_asked_to_close() {
  // Outside a quit, this is the page closing itself, which the program hears as page_closed.
  if (!leaving_) {
    if (committed_uri_ && handlers_.page_closed) handlers_.page_closed(*committed_uri_);
    return;
  }
  // Consent counts once; a second close signal must not start the timers again.
  if (leaving_->unloading) return;
  leaving_->unloading = true;
  // Hidden first, so that the page hears it before it unloads; the view tells its web process
  // as it is unmapped.
  if (window_ != nullptr) gtk_widget_hide(window_);
  auto unload = [](gpointer data) -> gboolean {
    static_cast<GtkMainWindow*>(data)->unload_page();
    return G_SOURCE_REMOVE;
  };
  // Consent leads to done(true) in two waits: with 100 ms for hidden_wait and 300 ms for
  // unload_wait, done is called about 400 ms after the page let go.
  g_timeout_add(static_cast<guint>(leaving_->waits.hidden_wait.count()), unload, this);
}

// A new document replaces the page: the engine runs its pagehide and unload handlers; what they
// send gets the unload wait to leave.
void GtkMainWindow::unload_page() {
  if (!leaving_) return;
  if (view_ != nullptr) {
    // Evaluated before the load that follows on the same channel to the page.
    const std::string left = std::string("globalThis.") + kPageLeftFlag + " = true;";
    // Sets the flag that the relay script's beforeunload listener looks for, in the same world.
    // Without it the load below could put the page's leave question to the user a second time.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), left.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                        nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), "about:blank");
  }
  auto gone = [](gpointer data) -> gboolean {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->leaving_ && self->leaving_->done) {
      // Taken out and cleared before the call, so it runs once at most. leaving_ itself stays set,
      // which keeps load_changed() and load_failed() ignoring the blank document.
      auto done = std::move(self->leaving_->done);
      self->leaving_->done = nullptr;
      done(true);
    }
    return G_SOURCE_REMOVE;
  };
  g_timeout_add(static_cast<guint>(leaving_->waits.unload_wait.count()), gone, this);
}

void GtkMainWindow::download_started(WebKitDownload* download) { downloads_->started(download); }

void GtkMainWindow::take_shown_uri() {
  if (view_ == nullptr) return;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  // A missing or empty address leaves the last known one in place.
  if (uri != nullptr && *uri != '\0') committed_uri_ = uri;
}

// The view's address also changes as a load is asked for or starts, before its document is
// there; only a change within the document on screen (history.pushState, a fragment) is taken.
void GtkMainWindow::uri_changed() {
  // With /a on screen, a click that leads to /b changes the view's address during the load and is
  // ignored here; the commit takes it. A script on /a that pushes /a?tab=2 loads nothing, so that
  // address is taken at once.
  if (view_ == nullptr || provisional_ || own_load_pending_ || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)))
    return;
  take_shown_uri();
}

// ---------------------------------------------------------------------------------------------
// Operations.

Status GtkMainWindow::show() {
  ZELK_TRY(require_window());
  gtk_widget_show(window_);
  return ok();
}

Status GtkMainWindow::hide() {
  ZELK_TRY(require_window());
  gtk_widget_hide(window_);
  return ok();
}

Status GtkMainWindow::focus() {
  ZELK_TRY(require_window());
  guint32 time = GDK_CURRENT_TIME;
  // Window managers may refuse focus to a request without a proper time, to keep windows from
  // stealing it. On X11 the server is asked for its present time; elsewhere GDK_CURRENT_TIME
  // stays.
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
    time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  return ok();
}

Status GtkMainWindow::minimize() {
  ZELK_TRY(require_window());
  // Only a request to the window manager: is_minimized() changes once the window-state event has
  // come back, not on return from here.
  gtk_window_iconify(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unminimize() {
  ZELK_TRY(require_window());
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unmaximize() {
  ZELK_TRY(require_window());
  gtk_window_unmaximize(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unfullscreen() {
  ZELK_TRY(require_window());
  gtk_window_unfullscreen(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::center() {
  ZELK_TRY(require_window());
  return center_on_monitor(GTK_WINDOW(window_));
}

Status GtkMainWindow::set_decorated(bool decorated) {
  ZELK_TRY(require_window());
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated ? TRUE : FALSE);
  return ok();
}

Status GtkMainWindow::set_position(PhysicalPosition position) {
  ZELK_TRY(require_window());
  move_to(GTK_WINDOW(window_), position);
  return ok();
}

Status GtkMainWindow::set_inner_size(PhysicalSize size) {
  ZELK_TRY(require_window());
  return resize_to(GTK_WINDOW(window_), size);
}

Status GtkMainWindow::set_inner_size_logical(LogicalSize size) {
  ZELK_TRY(require_window());
  return resize_to_logical(GTK_WINDOW(window_), size);
}

Status GtkMainWindow::set_overlay_icon(const std::optional<OverlayIcon>& overlay) {
  ZELK_TRY(require_window());
  // A window icon has no text of its own; the tray's tooltip says the same.
  const std::optional<RgbaImage> image = overlay ? std::optional(overlay->image) : std::nullopt;
  // With no overlay the image is empty and only the program's own icon is passed on.
  if (!set_window_icon(GTK_WINDOW(window_), owner_.options().window_icon_png, image)) return fail("no window icon");
  return ok();
}

Result<bool> GtkMainWindow::is_visible() const {
  ZELK_TRY(require_window());
  // Says whether the window is shown at all; a minimized one still counts, unlike in on_screen().
  return gtk_widget_get_visible(window_) != FALSE;
}

Result<bool> GtkMainWindow::is_minimized() const {
  ZELK_TRY(require_window());
  // GTK 3 has no call that asks for this, so the answer is the state from the last window-state
  // event.
  return (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkMainWindow::is_maximized() const {
  ZELK_TRY(require_window());
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkMainWindow::is_decorated() const {
  ZELK_TRY(require_window());
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

Result<PhysicalSize> GtkMainWindow::inner_size() const {
  // report_geometry() uses this and outer_position() too; when either fails, it skips that part
  // without calling the handler.
  ZELK_TRY(require_window());
  return inner_size_of(GTK_WINDOW(window_));
}

Result<PhysicalPosition> GtkMainWindow::outer_position() const {
  ZELK_TRY(require_window());
  return outer_position_of(GTK_WINDOW(window_));
}

Result<double> GtkMainWindow::scale_factor() const {
  ZELK_TRY(require_window());
  return window_scale(GTK_WINDOW(window_));
}

// This and the two below have no way to report an error, so they go without require_window() and
// pass on a null window once it is gone.
std::vector<MonitorRect> GtkMainWindow::monitors() const { return monitor_areas(gtk_window()); }

std::optional<MonitorRect> GtkMainWindow::work_area() const { return work_area_of(gtk_window()); }

FrameExtents GtkMainWindow::frame_extents() const { return frame_extents_of(gtk_window()); }

}  // namespace zelk::platform::gtk
