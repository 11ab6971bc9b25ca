// The main window: configuration, the size correction after creation, the permission policy,
// and creation with every handler wired to the core.
#include "src/lib/main_window.h"

#include <algorithm>

#include "src/hotkeys/voice_hotkeys.h"
#include "src/lib/app.h"
#include "src/lib/commands.h"
#include "src/lib/downloads.h"
#include "src/lib/navigation.h"
#include "src/lib/texts.h"
#include "src/lib/url.h"
#include "src/lib/user_agent.h"
#include "src/lib/window_lifecycle.h"

namespace zelk {

namespace {

// Builds the main window and decides what its page may do. Creation checks the address, fills a
// set of handlers and passes them with the configuration to the backend; later events come back
// through those handlers, which forward them to the navigation, download, command and window state
// code. The size correction and the permission decision work from the values they are given, not
// from the app.
constexpr double kInitialWidth = 440;
constexpr double kInitialHeight = 860;
constexpr double kMinWidth = 360;
constexpr double kMinHeight = 560;
constexpr double kMaxWidth = 560;
constexpr double kMaxHeight = 4000;
// Lower than kMaxHeight: a window that needs correcting is brought down to 1000 at most, while one
// within the width limit keeps its height.
constexpr double kCorrectedMaxHeight = 1000;
// How long after the user's own click or key the page may still read the clipboard: the
// engine's own user-activation rule is checked in the page; this keeps a page that the user
// left alone from reading it.
constexpr double kClipboardReadAfterInputSeconds = 5;

// The specific texts apply only when nothing else is asked for. With `other` set, even beside a
// microphone, the general device text is used instead of one that would leave part of the request
// out.
std::string requested_things(const platform::PermissionRequest& request) {
  if (request.microphone && request.camera && !request.other) return std::string(texts::kPermissionMicrophoneAndCamera);
  if (request.microphone && !request.camera && !request.other) return std::string(texts::kPermissionMicrophone);
  if (request.camera && !request.microphone && !request.other) return std::string(texts::kPermissionCamera);
  return std::string(texts::kPermissionDevice);
}

platform::PermissionPrompt permission_prompt(const platform::PermissionRequest& request,
                                             const std::optional<std::string>& page_url) {
  std::string who(texts::kPermissionThisPage);
  if (page_url) {
    // An address that is absent, does not parse or has no host keeps the general "this page"
    // wording.
    if (auto url = parse_url(*page_url); url && url->host) who = *url->host;
  }
  return {
      .title = std::string(texts::kPermissionTitle),
      .message = who + std::string(texts::kPermissionFrom) + requested_things(request) +
                 std::string(texts::kPermissionQuestion),
      .allow_label = std::string(texts::kPermissionAllow),
      .deny_label = std::string(texts::kPermissionDeny),
  };
}

}  // namespace

platform::WindowConfig main_window_config(const Settings& settings, bool start_minimized,
                                          const std::string& user_agent) {
  return {
      .label = settings.main_label,
      .title = settings.product_name,
      .url = settings.app_url,
      .size = {kInitialWidth, kInitialHeight},
      .min_size = {kMinWidth, kMinHeight},
      .max_size = {kMaxWidth, kMaxHeight},
      .visible = !start_minimized,
      .background = kWindowBackground,
      .user_agent = user_agent,
  };
}

std::optional<platform::LogicalSize> corrected_size(platform::PhysicalSize inner, double scale_factor) {
  // The negated comparison also refuses NaN, which `scale_factor <= 0` would let through to the
  // division.
  if (!(scale_factor > 0)) return std::nullopt;
  const double width = inner.width / scale_factor;
  const double height = inner.height / scale_factor;
  // Only the width triggers a correction. An inner size of 1800 x 2400 at scale 2 is 900 x 1200
  // logical; 900 exceeds 560, so the result is 440 x 1000. A width of exactly 560 is left as it
  // is.
  if (!(width > kMaxWidth)) return std::nullopt;
  return platform::LogicalSize{kInitialWidth, std::clamp(height, kMinHeight, kCorrectedMaxHeight)};
}

void apply_post_creation_correction(platform::Window& window) {
  (void)window.unmaximize();
  (void)window.unfullscreen();
  // Measured after leaving the maximized and fullscreen states, so that their size is not the one
  // judged. If the size or the scale cannot be read, the window stays as it is.
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  if (!inner || !scale) return;
  if (auto size = corrected_size(*inner, *scale)) {
    (void)window.set_inner_size_logical(*size);
    (void)window.center();
  }
}

// The order of the checks matters: a request that includes notifications is denied whatever else
// it asks for, and one that includes the clipboard is settled by the clipboard rule alone, without
// a prompt.
platform::PermissionDecision decide_permission(const platform::PermissionRequest& request,
                                               const std::optional<std::string>& page_url,
                                               const Settings& settings) {
  if (request.notifications) return {.answer = platform::PermissionAnswer::Deny, .prompt = {}};
  // Reading the clipboard is decided at once: a question would hold the page (the engine waits
  // for the answer) and could sit unseen behind or under the window.
  if (request.clipboard_read) {
    // Every condition must hold, and a missing input time or page address denies. Input 5 seconds
    // ago still passes, 5.1 does not, and a negative time is refused. The address is parsed last,
    // only if the cheaper tests passed.
    const bool allowed = request.window_focused && request.seconds_since_input &&
                         *request.seconds_since_input >= 0 &&
                         *request.seconds_since_input <= kClipboardReadAfterInputSeconds && page_url &&
                         [&] {
                           auto url = parse_url(*page_url);
                           return url && is_app_origin(*url, settings);
                         }();
    return {.answer = allowed ? platform::PermissionAnswer::Allow : platform::PermissionAnswer::Deny, .prompt = {}};
  }
  // The app's own origin gets the microphone without a question. Another origin, an unknown
  // address or a request that adds the camera goes on to the standard answer with its prompt.
  if (request.microphone_only() && page_url) {
    if (auto url = parse_url(*page_url); url && is_app_origin(*url, settings))
      return {.answer = platform::PermissionAnswer::Allow, .prompt = {}};
  }
  return {.answer = platform::PermissionAnswer::Standard, .prompt = permission_prompt(request, page_url)};
}

platform::Result<platform::Window*> create_main_window(App& app, bool start_minimized) {
  const Settings& settings = app.settings();
  // Checked before the handlers are built, so an unusable address ends in an error and no window
  // is created.
  if (!parse_url(settings.app_url)) return platform::fail("invalid window address: ZELK_APP_URL");

  auto& platform = app.platform();
  const std::string user_agent = compose_user_agent(platform.windows->runtime(), settings.version);

  platform::WindowHandlers handlers;
  // Looks the address up at each call, since the page can change and the window may be null. The
  // handlers copy this lambda because they outlive this function; `app` is captured by reference
  // and must outlive them.
  auto page_url = [&app]() -> std::optional<std::string> {
    platform::Window* window = app.main_window();
    return window ? window->current_url() : std::nullopt;
  };
  handlers.navigation = [&app, page_url](const platform::NavigationRequest& request) {
    return handle_navigation(request, page_url(), app.settings(), *app.platform().opener);
  };
  // Decides from the same request, page address and settings as the handler above, but is given no
  // opener.
  handlers.navigation_outcome = [&app, page_url](const platform::NavigationRequest& request) {
    return decide_navigation(request, page_url(), app.settings());
  };
  handlers.new_window = [&app](const std::string& url, bool user_gesture) {
    handle_new_window(url, user_gesture, app.settings(), *app.platform().opener, *app.platform().windows);
  };
  handlers.download = [&app, page_url](const platform::DownloadRequest& request) {
    return decide_download(request, page_url(), app.settings());
  };
  // A new page starts with no voice hotkeys.
  handlers.page_load_started = [&app] { hotkeys::release_voice_hotkeys(app); };
  handlers.permission = [&app](const platform::PermissionRequest& request) {
    platform::Window* window = app.main_window();
    return decide_permission(request, window ? window->current_url() : std::nullopt, app.settings());
  };
  handlers.command = [&app](platform::CommandCall call) {
    dispatch_command(app, app.settings().main_label, std::move(call));
  };
  handlers.created = [&app](platform::Window& window) { app.window_state().restore(window); };
  // The window state hears of the close before hide_on_close runs. The answer comes from
  // hide_on_close even when there is no main window.
  handlers.close_requested = [&app] {
    if (platform::Window* window = app.main_window()) app.window_state().close_requested(*window);
    return hide_on_close(app);
  };
  // A move reported while there is no main window is dropped, and so is a resize below.
  handlers.moved = [&app](platform::PhysicalPosition position) {
    if (platform::Window* window = app.main_window()) app.window_state().moved(*window, position);
  };
  handlers.resized = [&app](platform::PhysicalSize size) {
    if (platform::Window* window = app.main_window()) app.window_state().resized(*window, size);
  };

  return platform.windows->create(main_window_config(settings, start_minimized, user_agent), std::move(handlers));
}

}  // namespace zelk
