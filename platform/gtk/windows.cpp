// The main window and its webview on GTK 3 and WebKitGTK.
//
// Navigation notes. WebKit asks for a decision on every navigation, of the main frame and of
// sub-frames alike, and does not say which frame is navigating. The navigation handler is for
// top-level navigations only: an embedded video in a sub-frame must not be sent to the system
// browser. So each navigation is settled in one of two ways:
//   - No document is shown yet, or the top document has no child frames (counted in the
//     isolated world, which page scripts cannot fool): the navigation is the main frame's, and the handler decides before anything
//     is requested.
//   - It has child frames (or the count does not come): an http(s) navigation proceeds, and the
//     handler decides when the response of the main frame's document arrives, so a top-level
//     navigation that the policy refuses still never shows; other schemes cannot be a
//     sub-frame's business and go to the handler at once.
#include "platform/gtk/windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib names a type Status, as the program does.
#undef Status

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/gtk/bridge.h"
#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/shell.h"

namespace zelk::platform::gtk {

namespace {

// Runs a top-level GTK window with a WebKit view inside it and passes what happens there to the
// handlers given at creation. The window list builds the shared web context on first use, stores a
// new window and then starts it, which begins the first load. GTK and WebKit signals enter through
// static functions that get the window object as their data and call its methods. A navigation
// that cannot be decided at once waits in pending_ until a script or a timer settles it. Two
// flags, provisional_ and own_load_pending_, control when committed_uri_ may follow the view's
// address. After GTK destroys the window, window_ is null and operations on it fail.
constexpr unsigned kFrameCountWaitMs = 1500;

std::string css_color(Rgba color) {
  char text[32];
  // CSS takes the colour channels as 0 to 255 but alpha as a fraction, hence the division: 51
  // becomes 0.2. With channels up to 255 the longest text has 23 characters, so the buffer has
  // room.
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", color.r, color.g, color.b, color.a / 255.0);
  return text;
}

// Chooses by the end of the path, with case counting: "/app.mjs" is JavaScript, while "/LOGO.PNG"
// falls through to the general binary type.
std::string_view mime_type_for(std::string_view path) {
  auto ends_with = [&](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends_with(".html") || ends_with(".htm")) return "text/html; charset=utf-8";
  if (ends_with(".js") || ends_with(".mjs")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

// Answers a request for the embedded scheme from the embedded_file function in the options. Both
// an empty path and "/" mean the index page. The request must be finished on every path, with an
// error or a response, or the load would hang.
void serve_embedded(WebKitURISchemeRequest* request, gpointer data) {
  auto* windows = static_cast<GtkWindows*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<std::string> content;
  if (windows->options().embedded_file) content = windows->options().embedded_file(path);
  if (!content) {
    // finish_error does not take over the error, so it is freed here.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the content, so the stream may be read after this function has returned and
  // the local string is gone.
  auto* bytes = g_bytes_new(content->data(), content->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(content->size()));
  const std::string type(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it still needs; these three calls drop the references made here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Navigation and response decisions keep their request in different places, so the type is checked
// first. Another kind of decision, or one without an address, gives an empty string.
std::string uri_of(WebKitPolicyDecision* decision) {
  WebKitURIRequest* request = nullptr;
  if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (action != nullptr) request = webkit_navigation_action_get_request(action);
  } else if (WEBKIT_IS_RESPONSE_POLICY_DECISION(decision)) {
    request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// Schemes ignore case, so each character is lowered before it is compared with the lower-case
// prefix: "HTTPS:" matches, "httpx:" does not because the colon is part of the prefix.
bool is_http(std::string_view uri) {
  auto starts = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (g_ascii_tolower(uri[i]) != prefix[i]) return false;
    return true;
  };
  return starts("http:") || starts("https:");
}

// Returns a reference that the caller must release, or null for empty or undecodable data. The
// decoder can finish the picture only once it is closed, so a failing close counts as a failure as
// well.
GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so without this extra reference it would go away with the loader
    // below.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    // A loader has to be closed before its last reference is dropped, even when writing failed.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Signal shims.

struct GtkMainWindow::Signals {
  // TRUE tells WebKit that the decision is taken care of here, even if the answer comes later;
  // FALSE leaves it to WebKit's default.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        // The answer may come after this signal has returned: ask_navigation then keeps its own
        // reference to the decision.
        self->ask_navigation(decision, uri_of(decision));
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        const std::string uri = uri_of(decision);
        // The new window is refused whatever the handler does; the handler just learns the
        // address, for example to open it elsewhere.
        webkit_policy_decision_ignore(decision);
        if (self->handlers_.new_window) self->handlers_.new_window(uri);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Second checkpoint for navigations that were let through undecided. Responses for
        // sub-frames and other resources do not pass through the navigation handler.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
          self->check_main_response(decision, uri_of(decision));
          return TRUE;
        }
        return FALSE;  // WebKit's own handling: show what it can show, download the rest
      }
      default:
        return FALSE;
    }
  }

  // window.open() arrives here without a policy decision. No second view is ever made.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // The handler is told even when the action carries no address, and then gets an empty string.
    // The null returned below tells WebKit that no view was made.
    if (self->handlers_.new_window) self->handlers_.new_window(uri != nullptr ? uri : "");
    return nullptr;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<GtkMainWindow*>(data)->load_changed(event);
  }

  // LOAD_STARTED set provisional_, and a failed load does not commit, so it must be cleared here.
  // Otherwise uri_changed would go on ignoring address changes within the page on screen until a
  // later load commits.
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    // The page that was showing stays.
    static_cast<GtkMainWindow*>(data)->provisional_ = false;
    return FALSE;
  }

  static void uri_changed(GObject*, GParamSpec*, gpointer data) { static_cast<GtkMainWindow*>(data)->uri_changed(); }

  static gboolean tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                             gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    auto* context = static_cast<WebKitWebContext*>(self->owner_.web_context());
    // If test_trust does not accept the certificate for this address, FALSE hands the failure back
    // to WebKit.
    if (!self->owner_.test_trust().allow_if_trusted(context, uri, certificate)) return FALSE;
    // The failed load does not resume by itself, so the same address is loaded again now that the
    // certificate is allowed.
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }

  static gboolean permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    // May answer after this signal has returned, when the user has to be asked; TRUE keeps WebKit
    // from applying its default answer meanwhile.
    static_cast<GtkMainWindow*>(data)->ask_permission(request);
    return TRUE;
  }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (!self->handlers_.close_requested) return FALSE;
    // A true result from the handler keeps the window open. With false, or with no handler, GTK
    // goes on to destroy the window, and the destroyed function below runs.
    return self->handlers_.close_requested() ? TRUE : FALSE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // The view is a child of the window and goes with it. Clearing both pointers is what
    // require_window and the null checks elsewhere rely on, since this object outlives its
    // widgets.
    self->window_ = nullptr;
    self->view_ = nullptr;
  }

  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    // GTK sends this event for moves and for size changes alike, so report_geometry works out
    // which of them happened. FALSE lets GTK carry on with its own handling.
    static_cast<GtkMainWindow*>(data)->report_geometry();
    return FALSE;
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // is_minimized reads this stored value, so it is as recent as the last state event.
    self->window_state_ = event->new_window_state;
    self->report_geometry();
    return FALSE;
  }
};

// ---------------------------------------------------------------------------------------------
// The main window.

GtkMainWindow::GtkMainWindow(GtkWindows& owner, const WindowConfig& config, WindowHandlers handlers)
    : owner_(owner), label_(config.label), handlers_(std::move(handlers)), alive_(std::make_shared<bool>(true)) {
  // The window is created hidden; start shows it if the configuration asks for that.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(config.size.width)),
                              static_cast<int>(std::lround(config.size.height)));
  // Sizes here are logical pixels, rounded to whole ones. GTK reads just the fields named by the
  // flags passed below, so the other members can stay zero.
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(std::lround(config.min_size.width));
  hints.min_height = static_cast<int>(std::lround(config.min_size.height));
  hints.max_width = static_cast<int>(std::lround(config.max_size.width));
  hints.max_height = static_cast<int>(std::lround(config.max_size.height));
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));

  // The window's own background, seen before the page paints.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + css_color(config.background) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  // The rule is added to this window's style context alone, not to the whole screen. The context
  // keeps its own reference to the provider, so the local one can be dropped.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  if (GdkPixbuf* icon = pixbuf_from_png(owner.options().window_icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge is attached to the content manager before the view that uses it exists, so it is in
  // place for the first page. Its callback captures this object, which owns the bridge.
  bridge_ = std::make_unique<Bridge>(content, owner.shell(), [this](CommandCall call) {
    if (handlers_.command) {
      handlers_.command(std::move(call));
    } else {
      // A command still gets a reply when there is no handler, so the page is not left waiting for
      // one.
      call.reply(fail("not available"));
    }
  });

  WebKitSettings* settings = webkit_settings_new();
  // A null agent makes WebKit use its own default.
  webkit_settings_set_user_agent(settings, config.user_agent.empty() ? nullptr : config.user_agent.c_str());
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Lets window.open() through without a user's click. Such calls then arrive at the create
  // function above, which passes the address to the handler and makes no view.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (owner.options().mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // A messenger's page is mostly text and pictures, which the CPU paints well. Compositing on
  // the GPU keeps a GL context, its driver's memory and its threads in the web process all day
  // (about 90 MiB more where GL is software) for little such a page shows.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // One page all day: a page left behind is not kept for going back to it.
  webkit_settings_set_enable_page_cache(settings, FALSE);

  // The context and the content manager can be set only while a view is being constructed, hence
  // g_object_new with properties. Asking the owner for the context also creates it on first use.
  // The view keeps its own references, so the local ones are released next.
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner.web_context(), "settings", settings,
                                  "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  // GDK takes each channel as 0 to 1, so 51 becomes 0.2. The colour is the same as the window's
  // CSS background, so nothing flashes between the two before the page paints.
  const GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                           config.background.a / 255.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &background);

  // The handlers are connected before the first load, which start requests later, so they see that
  // load from its beginning.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(Signals::uri_changed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(Signals::tls_errors), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::permission), this);

  // The container takes over the view's initial reference, so from here on the view lives and dies
  // with the window.
  gtk_container_add(GTK_CONTAINER(window_), view_);
  gtk_widget_show(view_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroyed), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::window_state), this);
}

// Clears alive_ first: a cancelled script evaluation still completes later, and its callback holds
// a pointer to this object that it may use only while the flag is true. Decisions that are still
// waiting are then refused, so WebKit is not left without an answer.
GtkMainWindow::~GtkMainWindow() {
  *alive_ = false;
  for (auto& [id, pending] : pending_) {
    if (pending.timeout != 0) g_source_remove(pending.timeout);
    g_cancellable_cancel(pending.cancellable);
    g_object_unref(pending.cancellable);
    webkit_policy_decision_ignore(pending.decision);
    g_object_unref(pending.decision);
  }
  pending_.clear();
  if (window_ != nullptr) {
    // Signals are cut before the window is destroyed, so that destruction does not call back into
    // an object that is itself being taken apart. If GTK has already destroyed the widgets,
    // window_ is null and this block is skipped.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  // Goes after the view, whose page may use the bridge until then.
  bridge_.reset();
}

// The created handler runs before the window is shown or anything is loaded, so it can still set
// position and size unseen. It may also show the window itself, which is why visibility is checked
// again. GtkWindows::create must have stored the window by now.
void GtkMainWindow::start(const WindowConfig& config) {
  if (handlers_.created) handlers_.created(*this);
  if (config.visible && window_ != nullptr && !gtk_widget_get_visible(window_)) gtk_widget_show(window_);
  load_url(config.url);
}

// The object can outlive the GTK window, for example after the user closes it. The operations
// below call this first and return its failure instead of passing null to GTK.
Status GtkMainWindow::require_window() const {
  if (window_ == nullptr) return fail("the window is gone");
  return ok();
}

// Returned as a double so that divisions by it keep their fraction. Without a window the factor is
// 1.
double GtkMainWindow::scale() const {
  if (window_ == nullptr) return 1;
  const int factor = gtk_widget_get_scale_factor(window_);
  return factor > 0 ? factor : 1;
}

// Runs on each configure and window-state event, many of which change nothing, so the handlers are
// called only for values that differ from the last reported ones. Before the window is realized
// there is no real geometry to report.
void GtkMainWindow::report_geometry() {
  if (window_ == nullptr || !gtk_widget_get_realized(window_)) return;
  if (auto position = outer_position(); position && position.value() != last_position_) {
    // Stored before the handler runs, so a handler that leads back here does not get the same
    // position twice.
    last_position_ = *position;
    if (handlers_.moved) handlers_.moved(*position);
  }
  if (auto size = inner_size(); size && size.value() != last_size_) {
    last_size_ = *size;
    if (handlers_.resized) handlers_.resized(*size);
  }
}

// own_load_pending_ covers the time from this request until LOAD_STARTED, where provisional_ takes
// over until the commit. Together they leave no gap in which the address of a page not yet shown
// could become committed_uri_.
void GtkMainWindow::load_url(const std::string& url) {
  if (view_ == nullptr) return;
  // The view reports the new address at once; the page on screen stays the caller until the
  // new document commits.
  own_load_pending_ = true;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
}

void GtkMainWindow::evaluate_script(const std::string& script) {
  if (view_ == nullptr) return;
  // With no world named, the script runs among the page's own scripts. No callback is given, so
  // its result and its errors are dropped.
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Empty until the first document commits; ask_navigation uses the same state to tell whether a
// page is there yet.
std::optional<std::string> GtkMainWindow::current_url() const { return committed_uri_; }

// Started, committed and finished events drive the two flags and committed_uri_. The address is
// taken at the commit, the moment the new document replaces the old one.
void GtkMainWindow::load_changed(int event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      provisional_ = true;
      own_load_pending_ = false;
      if (handlers_.page_load_started) handlers_.page_load_started();
      break;
    case WEBKIT_LOAD_COMMITTED:
      provisional_ = false;
      take_shown_uri();
      break;
    case WEBKIT_LOAD_FINISHED:
      // The finish of an earlier load can arrive when a new one has already been asked for. The
      // view then reports the new address, which must not be taken as the shown one.
      if (!provisional_ && !own_load_pending_) take_shown_uri();
      break;
    default:
      break;
  }
}

void GtkMainWindow::take_shown_uri() {
  if (view_ == nullptr) return;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  // An empty address leaves the last good one in place.
  if (uri != nullptr && *uri != '\0') committed_uri_ = uri;
}

// The view's address also changes as a load is asked for or starts, before its document is
// there; only a change within the document on screen (history.pushState, a fragment) is taken.
void GtkMainWindow::uri_changed() {
  if (view_ == nullptr || provisional_ || own_load_pending_ || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)))
    return;
  take_shown_uri();
}

// --- navigation --------------------------------------------------------------------------------

void GtkMainWindow::ask_navigation(WebKitPolicyDecision* decision, std::string uri) {
  // Before the first document is committed there are no frames to ask about.
  if (!is_http(uri) || !committed_uri_) {
    // Settled inside the signal, so no extra reference to the decision is needed.
    decide_top_level(decision, uri);
    return;
  }
  // The id ties the timer and the script below to one entry in pending_. Whichever answers first
  // removes the entry; the other then looks up the id and finds nothing. The counter only grows,
  // so a late answer does not hit a newer navigation.
  const std::uint64_t id = ++next_navigation_;
  // WebKit drops its decision when the signal returns unless someone holds a reference. This one
  // is released in settle_navigation or in the destructor.
  PendingNavigation pending{.decision = static_cast<WebKitPolicyDecision*>(g_object_ref(decision)),
                            .uri = std::move(uri),
                            .cancellable = g_cancellable_new(),
                            .timeout = 0};
  // What a callback needs to find its way back. The shared flag must be read before self, because
  // the window object may be gone by then.
  struct Ask {
    std::shared_ptr<bool> alive;
    GtkMainWindow* self;
    std::uint64_t id;
  };
  // Bounds the wait: if the page's process does not answer within kFrameCountWaitMs, 1500 ms, the
  // navigation is settled without a count and goes ahead to the response check.
  pending.timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFrameCountWaitMs,
      [](gpointer data) -> gboolean {
        auto* ask = static_cast<Ask*>(data);
        if (*ask->alive) {
          auto found = ask->self->pending_.find(ask->id);
          // This timer ends by returning G_SOURCE_REMOVE, so the id is cleared first to keep
          // settle_navigation from removing it a second time.
          if (found != ask->self->pending_.end()) found->second.timeout = 0;
          ask->self->settle_navigation(ask->id, std::nullopt);
        }
        return G_SOURCE_REMOVE;
      },
      new Ask{alive_, this, id}, [](gpointer data) { delete static_cast<Ask*>(data); });
  // Copied out because pending is moved into the map on the next line. The entry has to be there
  // before an answer can arrive and look for it.
  GCancellable* cancellable = pending.cancellable;
  pending_.emplace(id, std::move(pending));

  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view_), kFrameCountScript, -1, kBridgeWorld, nullptr, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // This callback runs after a cancel as well, so the Ask is freed here in every case and
        // the result is always collected, even if the window is gone.
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<bool> only_top;
        // A count of 0 means the top frame is the only one. With 2 frames the value is false, and
        // without a number, such as after an error, it stays empty; settle_navigation treats those
        // two alike.
        if (value != nullptr && jsc_value_is_number(value)) only_top = jsc_value_to_int32(value) == 0;
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        if (*ask->alive) ask->self->settle_navigation(ask->id, only_top);
      },
      new Ask{alive_, this, id});
}

void GtkMainWindow::settle_navigation(std::uint64_t id, std::optional<bool> only_top_frame) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  // Taken out of the map before any handler runs: a handler may start or settle other navigations
  // and so change pending_ during the call.
  PendingNavigation pending = std::move(found->second);
  pending_.erase(found);
  if (pending.timeout != 0) g_source_remove(pending.timeout);
  // Stops the script if the timer came first. If the script has already answered, this has no
  // effect.
  g_cancellable_cancel(pending.cancellable);
  g_object_unref(pending.cancellable);

  if (only_top_frame.value_or(false)) {
    decide_top_level(pending.decision, pending.uri);
  } else {
    // Perhaps a sub-frame's: decided when the main frame's response arrives.
    webkit_policy_decision_use(pending.decision);
  }
  // Gives back the reference taken in ask_navigation, after the decision has been answered.
  g_object_unref(pending.decision);
}

// Without a navigation handler everything is allowed. An allowed address is remembered so that
// check_main_response can recognise it when its response arrives.
void GtkMainWindow::decide_top_level(WebKitPolicyDecision* decision, const std::string& uri) {
  const bool allow = !handlers_.navigation || handlers_.navigation(uri);
  if (allow) {
    last_allowed_top_ = uri;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void GtkMainWindow::check_main_response(WebKitPolicyDecision* decision, const std::string& uri) {
  // The handler has already allowed this address, so it is not asked twice for one navigation. If
  // page A was allowed but the main frame's response is for page B, the comparison fails and the
  // handler decides on B before it is shown.
  if (uri == last_allowed_top_) {
    webkit_policy_decision_use(decision);
    return;
  }
  decide_top_level(decision, uri);
}

// --- permissions -------------------------------------------------------------------------------

void GtkMainWindow::ask_permission(void* request_data) {
  auto* request = static_cast<WebKitPermissionRequest*>(request_data);
  PermissionRequest wanted;
  // A media request may ask for the microphone, the camera or both at once. One that names neither
  // is passed on as another kind, so the handler does not see an empty request.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    wanted.microphone = webkit_user_media_permission_is_for_audio_device(media);
    wanted.camera = webkit_user_media_permission_is_for_video_device(media);
    if (!wanted.microphone && !wanted.camera) wanted.other = true;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    wanted.notifications = true;
  } else {
    wanted.other = true;
  }

  // Without a handler the default answer of PermissionDecision applies.
  PermissionDecision decision;
  if (handlers_.permission) decision = handlers_.permission(wanted);
  switch (decision.answer) {
    case PermissionAnswer::Allow:
      webkit_permission_request_allow(request);
      return;
    case PermissionAnswer::Deny:
      webkit_permission_request_deny(request);
      return;
    case PermissionAnswer::Standard:
      break;
  }
  if (window_ == nullptr) {
    // There is no window to ask in, so the page gets a refusal instead of waiting.
    webkit_permission_request_deny(request);
    return;
  }

  // Ask the user, without blocking the loop; the request waits with its own reference.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", decision.prompt.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), decision.prompt.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), decision.prompt.deny_label.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), decision.prompt.allow_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Pressing Enter without choosing refuses the request.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // The signal returns while the dialog is still open, and this reference keeps the request alive
  // until then. It belongs to the dialog's "zelk-request" data, whose release function drops it.
  g_object_ref(request);
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
        auto* pending = static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(shown), "zelk-request"));
        (void)data;
        if (pending != nullptr) {
          // Closing the dialog without a button also arrives here as a response; whatever is not
          // ACCEPT denies.
          if (response == GTK_RESPONSE_ACCEPT) {
            webkit_permission_request_allow(pending);
          } else {
            webkit_permission_request_deny(pending);
          }
          // Replacing the data runs its release function, so the request must not be used after
          // this line. The destroy below then finds no data and releases nothing twice.
          g_object_set_data(G_OBJECT(shown), "zelk-request", nullptr);
        }
        gtk_widget_destroy(GTK_WIDGET(shown));
      }),
      nullptr, nullptr, GConnectFlags(0));
  // Dropping the data (the dialog destroyed by any path) denies a request still open.
  g_object_set_data_full(G_OBJECT(dialog), "zelk-request", request, [](gpointer data) {
    auto* pending = static_cast<WebKitPermissionRequest*>(data);
    g_object_unref(pending);
  });
  gtk_widget_show(dialog);
}

// --- operations --------------------------------------------------------------------------------

Status GtkMainWindow::show() {
  if (auto status = require_window(); !status) return status;
  gtk_widget_show(window_);
  return ok();
}

Status GtkMainWindow::hide() {
  if (auto status = require_window(); !status) return status;
  gtk_widget_hide(window_);
  return ok();
}

Status GtkMainWindow::focus() {
  if (auto status = require_window(); !status) return status;
  // X11 window managers may refuse focus to a window that presents an old or missing time. The
  // server's current time makes the request count as recent. It can be asked for only on an X11
  // window, so other backends keep GDK_CURRENT_TIME.
  guint32 time = GDK_CURRENT_TIME;
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
    time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  return ok();
}

Status GtkMainWindow::minimize() {
  if (auto status = require_window(); !status) return status;
  // This is a request to the window manager; is_minimized changes when the matching state event
  // arrives.
  gtk_window_iconify(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unminimize() {
  if (auto status = require_window(); !status) return status;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unmaximize() {
  if (auto status = require_window(); !status) return status;
  gtk_window_unmaximize(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::unfullscreen() {
  if (auto status = require_window(); !status) return status;
  gtk_window_unfullscreen(GTK_WINDOW(window_));
  return ok();
}

Status GtkMainWindow::center() {
  if (auto status = require_window(); !status) return status;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  // The monitor under the window is preferred, then the primary one, then the first. A display may
  // have no primary monitor, and a window that is not realized has no GDK window to look up.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return fail("no monitor");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // Area and window size are both logical pixels, so no scale is applied. An area at x 100 and
  // 1000 wide with a window 600 wide gives 100 + 200 = 300; a window wider than the area starts at
  // 100.
  gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
  return ok();
}

Status GtkMainWindow::set_decorated(bool decorated) {
  if (auto status = require_window(); !status) return status;
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated ? TRUE : FALSE);
  return ok();
}

Status GtkMainWindow::set_position(PhysicalPosition position) {
  if (auto status = require_window(); !status) return status;
  const double factor = scale();
  // Rounds down rather than towards zero, so coordinates left of or above the origin behave like
  // the others: -5 at factor 2 is -2.5 and becomes -3.
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::floor(position.x / factor)),
                  static_cast<int>(std::floor(position.y / factor)));
  return ok();
}

Status GtkMainWindow::set_inner_size(PhysicalSize size) {
  if (auto status = require_window(); !status) return status;
  if (size.width == 0 || size.height == 0) return fail("empty size");
  const double factor = scale();
  // Rounds to the nearest logical pixel, so 1601 at factor 2 is 800.5 and becomes 801. The lower
  // limit of 1 catches sizes that round to 0 at larger factors.
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(size.width / factor))),
                    std::max(1, static_cast<int>(std::lround(size.height / factor))));
  return ok();
}

Status GtkMainWindow::set_inner_size_logical(LogicalSize size) {
  if (auto status = require_window(); !status) return status;
  // The negated form refuses NaN along with sizes below 1. What passes rounds to at least 1, so no
  // lower limit is needed below.
  if (!(size.width >= 1) || !(size.height >= 1)) return fail("empty size");
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(std::lround(size.width)),
                    static_cast<int>(std::lround(size.height)));
  return ok();
}

Result<bool> GtkMainWindow::is_visible() const {
  if (auto status = require_window(); !status) return fail(status.error());
  // Tells whether the window has been shown and not hidden; a minimized window still counts as
  // visible.
  return gtk_widget_get_visible(window_) != FALSE;
}

Result<bool> GtkMainWindow::is_minimized() const {
  if (auto status = require_window(); !status) return fail(status.error());
  return (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkMainWindow::is_maximized() const {
  if (auto status = require_window(); !status) return fail(status.error());
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkMainWindow::is_decorated() const {
  if (auto status = require_window(); !status) return fail(status.error());
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

// Covers the content without the window manager's frame. GTK's logical size is multiplied by the
// scale, so 800 by 600 at factor 2 gives 1600 by 1200.
Result<PhysicalSize> GtkMainWindow::inner_size() const {
  if (auto status = require_window(); !status) return fail(status.error());
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const double factor = scale();
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, std::lround(width * factor))),
                      static_cast<std::uint32_t>(std::max(0L, std::lround(height * factor)))};
}

// The inverse of set_position: x 7 at factor 2 is reported as 14, and setting 14 moves the window
// back to 7.
Result<PhysicalPosition> GtkMainWindow::outer_position() const {
  if (auto status = require_window(); !status) return fail(status.error());
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  const double factor = scale();
  return PhysicalPosition{static_cast<std::int32_t>(std::lround(x * factor)),
                          static_cast<std::int32_t>(std::lround(y * factor))};
}

Result<double> GtkMainWindow::scale_factor() const {
  // Unlike scale, which falls back to 1, this reports that the window is gone.
  if (auto status = require_window(); !status) return fail(status.error());
  return scale();
}

std::vector<MonitorRect> GtkMainWindow::monitors() const {
  std::vector<MonitorRect> rects;
  // Works without a window too, through the default display; with no display the list is empty.
  GdkDisplay* display = window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (display == nullptr) return rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor is converted by its own factor, not by the window's, since scales can differ
    // between monitors.
    const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    rects.push_back(MonitorRect{area.x * factor, area.y * factor, static_cast<std::uint32_t>(area.width * factor),
                                static_cast<std::uint32_t>(area.height * factor)});
  }
  return rects;
}

// ---------------------------------------------------------------------------------------------
// The windows.

GtkWindows::GtkWindows(const platform::BackendOptions& options, GtkShell& shell)
    : options_(options), shell_(shell), test_trust_(options.test_ca_file) {}

// The views use the shared context, so the windows are destroyed here, before the members are.
GtkWindows::~GtkWindows() { windows_.clear(); }

WebviewRuntime GtkWindows::runtime() const {
  WebviewRuntime runtime;
  runtime.version = std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                    "." + std::to_string(webkit_get_micro_version());
  // A throwaway settings object reveals WebKit's default agent without a window or a view. The
  // text belongs to that object, so it is read before the release.
  WebKitSettings* settings = webkit_settings_new();
  if (const char* agent = webkit_settings_get_user_agent(settings); agent != nullptr) runtime.native_agent = agent;
  g_object_unref(settings);
  runtime.os_tag = "linux";
  return runtime;
}

// Built once and then handed to each view, so windows share cookies, cache and the embedded
// scheme.
void* GtkWindows::web_context() {
  if (!context_) {
    // One page that stays open all day: a small memory cache and a web process that gives
    // memory back early (the view's settings turn the back-forward cache off). The disk cache
    // stays: the document-viewer model would turn it off, and the page would come from the
    // network at every start.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    // The limit is in megabytes and the thresholds are fractions of it: mild clean-up starts at
    // 256 MB and strict clean-up at 512 MB. The settings can be given only while the context is
    // constructed, so they are filled in first.
    webkit_memory_pressure_settings_set_memory_limit(pressure, 1024);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    // WebKit keeps cookies in memory unless told where to store them. Kept in the folder where
    // WebKit keeps the rest of the site data ($XDG_DATA_HOME/<program name>), they keep the
    // user signed in across restarts.
    if (const char* name = g_get_prgname(); name != nullptr && *name != '\0') {
      gchar* dir = g_build_filename(g_get_user_data_dir(), name, nullptr);
      // Succeeds as well when the folder already exists. A new one is open to the current user
      // alone, because the cookies in it carry the sign-in. If it cannot be made, cookies stay in
      // memory and the program still runs.
      if (g_mkdir_with_parents(dir, 0700) == 0) {
        gchar* cookies = g_build_filename(dir, "cookies.sqlite", nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookies);
      }
      g_free(dir);
    }

    if (!options_.embedded_scheme.empty()) {
      // serve_embedded receives this list as its data and reads the options through it, so the
      // list must outlive the loads made in the context.
      webkit_web_context_register_uri_scheme(context, options_.embedded_scheme.c_str(), serve_embedded, this, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
      // Makes WebKit treat the scheme like https when it judges mixed content.
      webkit_security_manager_register_uri_scheme_as_secure(security, options_.embedded_scheme.c_str());
    }
    // The page never gets to show notifications of its own.
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* ctx, gpointer) {
                       // Both lists are empty, so no site starts out with a stored answer.
                       webkit_web_context_initialize_notification_permissions(ctx, nullptr, nullptr);
                     }),
                     nullptr);
    // Takes over the reference from g_object_new without adding one.
    context_ = GObjectPtr<void>::adopt(context);
  }
  return context_.get();
}

Result<Window*> GtkWindows::create(const WindowConfig& config, WindowHandlers handlers) {
  // Labels are the key that find uses, and it returns the first match, so a second window with the
  // same label could not be reached.
  if (find(config.label) != nullptr) return fail("a window labelled " + config.label + " exists");
  // Checked before any widget is made, since GTK cannot create a window without a display.
  if (gdk_display_get_default() == nullptr) return fail("no display");
  auto window = std::make_unique<GtkMainWindow>(*this, config, std::move(handlers));
  // The list takes ownership on the next line; the object itself does not move, so this pointer
  // stays valid.
  GtkMainWindow* raw = window.get();
  windows_.push_back(std::move(window));
  // Called after the window is in the list, so a created handler can already look it up by its
  // label.
  raw->start(config);
  return static_cast<Window*>(raw);
}

// The list keeps ownership of the result; null means that no window has the label.
Window* GtkWindows::find(const std::string& label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

}  // namespace zelk::platform::gtk
