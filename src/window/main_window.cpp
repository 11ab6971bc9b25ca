// The main window: configuration, the size correction after creation, the permission policy,
// and creation with every handler wired to the core.
#include "src/window/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/hotkeys/voice_hotkeys.h"
#include "src/app/app.h"
#include "src/page/clipboard_read.h"
#include "src/page/downloads.h"
#include "src/page/microphone_rate.h"
#include "src/page/navigation.h"
#include "src/page/page_close.h"
#include "src/page/page_files.h"
#include "src/page/page_find.h"
#include "src/page/page_keys.h"
#include "src/page/page_print.h"
#include "src/page/page_recovery.h"
#include "src/page/sound.h"
#include "src/notify/download_notice.h"
#include "src/app/texts.h"
#include "src/base/url.h"
#include "src/page/user_agent.h"
#include "src/window/window_lifecycle.h"
#include "src/window/window_state.h"

namespace zelk {

namespace {

// Sets up the main window, keeps its size within bounds and answers the page's permission
// requests. create_main_window checks the address, fills the handlers, completes the configuration
// and hands both to the backend. Sizing is split in two: corrected_size and fit_to_work_area only
// calculate, while apply_post_creation_correction and fit_main_window measure the window, call
// them and apply the result, ignoring failures. The handlers hold App by reference and look the
// window up at each event, so App must outlive them and a null window has to be expected.
constexpr double kInitialWidth = 440;
constexpr double kInitialHeight = 860;
constexpr double kMinWidth = 360;
constexpr double kMinHeight = 560;
constexpr double kMaxWidth = 560;
constexpr double kMaxHeight = 4000;
// Limits only the height set by corrected_size; the window itself may be as tall as kMaxHeight.
constexpr double kCorrectedMaxHeight = 1000;
// Names a device only when nothing beyond the named ones is asked for; with `other` set, or
// neither flag, the general wording is used.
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
    // The host is that of the page, not of the asking frame; decide_permission has by then refused
    // a known document of another origin. An address that does not parse or has no host keeps the
    // general words.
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

// Holds only what follows from the arguments and the constants; create_main_window adds the find
// bar, the file wait and the page scripts before the window is made.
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
      .top_frame_scripts = {},
  };
}

// Only the width decides whether anything changes. At scale 1, 600 by 2400 pixels becomes 440 by
// 1000; at scale 1.5 the same width is 400 logical, within the limit, and the size is left alone.
std::optional<platform::LogicalSize> corrected_size(platform::PhysicalSize inner, double scale_factor) {
  // Written as a negation so that a scale that is not a number is refused along with zero and
  // negative ones, before the divisions.
  if (!(scale_factor > 0)) return std::nullopt;
  const double width = inner.width / scale_factor;
  const double height = inner.height / scale_factor;
  if (!(width > kMaxWidth)) return std::nullopt;
  return platform::LogicalSize{kInitialWidth, std::clamp(height, kMinHeight, kCorrectedMaxHeight)};
}

void apply_post_creation_correction(platform::Window& window) {
  (void)window.unmaximize();
  (void)window.unfullscreen();
  // Measured after the two calls above, because the width of a maximized or full-screen window
  // would be taken for a wrong size.
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  if (inner && scale) {
    if (auto size = corrected_size(*inner, *scale)) {
      (void)window.set_inner_size_logical(*size);
      (void)window.center();
    }
  }
}

// Works in physical pixels. Take an inner size of 440 by 860, a frame of 8 left, right and bottom
// and 31 on top, a work area of 1366 by 728 at 0,0, a minimum height of 560 and a frame corner at
// 1200,100. The height shrinks to 728 - 39 = 689; the framed width is 456, so x is clamped to 1366
// - 456 = 910, and y becomes 0.
std::optional<WindowFit> fit_to_work_area(platform::PhysicalSize inner, platform::PhysicalPosition outer,
                                          platform::FrameExtents frame, platform::MonitorRect work,
                                          platform::PhysicalSize min_inner, bool move) {
  // Without this an empty work area would shrink any window to its minimum.
  if (work.width == 0 || work.height == 0) return std::nullopt;
  // 64 bits, because the room left after the frame can be negative; an unsigned difference would
  // wrap to a huge one and nothing would be shrunk.
  const std::int64_t frame_w = std::int64_t{frame.left} + frame.right;
  const std::int64_t frame_h = std::int64_t{frame.top} + frame.bottom;
  // A length that fits is returned untouched, even when it is below the minimum. One that does not
  // is cut to the room, but not below the minimum: 860 with a room of 500 and a minimum of 560
  // gives 560, which still sticks out.
  auto fit_length = [](std::uint32_t length, std::int64_t room, std::uint32_t minimum) {
    if (length <= room) return length;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(minimum, std::max<std::int64_t>(room, 0)));
  };
  WindowFit fit;
  fit.inner = {fit_length(inner.width, std::int64_t{work.width} - frame_w, min_inner.width),
               fit_length(inner.height, std::int64_t{work.height} - frame_h, min_inner.height)};
  const bool resized = fit.inner != inner;
  if (move) {
    auto place = [](std::int64_t at, std::int64_t length, std::int64_t start, std::int64_t room) {
      // Too long even at its smallest: its top-left corner stays on the screen.
      if (length >= room) return start;
      return std::clamp(at, start, start + room - length);
    };
    // Placed by the shrunk size plus the frame; the old size could push the window further than
    // needed.
    const platform::PhysicalPosition placed{
        static_cast<std::int32_t>(place(outer.x, fit.inner.width + frame_w, work.x, work.width)),
        static_cast<std::int32_t>(place(outer.y, fit.inner.height + frame_h, work.y, work.height))};
    // Left empty when the place is already right, so that fit_main_window does not move the window
    // for nothing.
    if (placed != outer) fit.outer = placed;
  }
  if (!resized && !fit.outer) return std::nullopt;
  return fit;
}

void fit_main_window(platform::Window& window, bool shown) {
  const auto work = window.work_area();
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  if (!work || !inner || !scale) return;
  // Only a filler before the first show: `move` is false then and the corner is not used.
  platform::PhysicalPosition outer{work->x, work->y};
  if (shown) {
    auto position = window.outer_position();
    if (!position) return;
    outer = *position;
  }
  // The limits are logical and the fit is in physical pixels: at scale 1.5, 360 by 560 becomes 540
  // by 840.
  const platform::PhysicalSize min_inner{static_cast<std::uint32_t>(std::lround(kMinWidth * *scale)),
                                         static_cast<std::uint32_t>(std::lround(kMinHeight * *scale))};
  auto fit = fit_to_work_area(*inner, outer, window.frame_extents(), *work, min_inner, shown);
  if (!fit) return;
  // Size before place, since the place was worked out for the new size.
  if (fit->inner != *inner) (void)window.set_inner_size(fit->inner);
  if (fit->outer) (void)window.set_position(*fit->outer);
}

// The tests run in order and the first that applies answers: notifications, a foreign frame, the
// clipboard, then the app's own microphone. Whatever is left gets the Standard answer with the
// question's texts filled in.
platform::PermissionDecision decide_permission(const platform::PermissionRequest& request,
                                               const std::optional<std::string>& page_url,
                                               const Settings& settings) {
  // Refuses the whole request, even if it asks for a device as well.
  if (request.notifications) return {.answer = platform::PermissionAnswer::Deny, .prompt = {}};
  // A frame of another origin inside the page (an embedded player, an advertisement) never gets
  // a device or the clipboard: a question would seem to come from the page around it.
  if (request.asking_document && page_url) {
    // An address that does not parse counts as foreign, and so does an empty origin: two empty
    // origins would otherwise compare equal and pass as the same site.
    const auto requester = parse_url(request.asking_document->url);
    const auto page = parse_url(*page_url);
    if (!requester || !page || requester->origin().empty() || requester->origin() != page->origin())
      return {.answer = platform::PermissionAnswer::Deny, .prompt = {}};
  }
  // Reading the clipboard is decided at once: a question would hold the page (the engine waits
  // for the answer) and could sit unseen behind or under the window.
  if (request.clipboard_read) {
    const bool allowed = clipboard_read_allowed(request, page_url, settings);
    return {.answer = allowed ? platform::PermissionAnswer::Allow : platform::PermissionAnswer::Deny, .prompt = {}};
  }
  // Without a page address, or on an origin other than the app's, the microphone too falls through
  // to the Standard answer.
  if (request.microphone_only() && page_url) {
    if (auto url = parse_url(*page_url); url && is_app_origin(*url, settings))
      return {.answer = platform::PermissionAnswer::Allow, .prompt = {}};
  }
  return {.answer = platform::PermissionAnswer::Standard, .prompt = permission_prompt(request, page_url)};
}

// The page through failures, and the reload and zoom keys.
void add_recovery_handlers(App& app, platform::WindowHandlers& handlers) {
  handlers.page_committed = [&app](const std::string& url) { app.page_recovery().committed(url); };
  handlers.page_loaded = [&app](const std::string& url) { app.page_recovery().loaded(url); };
  handlers.server_answered = [&app](const platform::ServerAnswer& answer) {
    return app.page_recovery().server_answered(answer);
  };
  handlers.load_failed = [&app](const platform::LoadFailure& failure) { return app.page_recovery().load_failed(failure); };
  handlers.web_process_ended = [&app] { app.page_recovery().web_process_ended(); };
  handlers.engine_process_failed = [&app](const platform::EngineProcessFailure& failure) {
    return app.page_recovery().engine_process_failed(failure);
  };
  // Unlike the failures above, this one does not go to page_recovery: it is handed to
  // end_with_failure.
  handlers.webview_failed = [&app](const platform::Error& error) { app.end_with_failure(error); };
  handlers.zoom_changed = [&app](double level) { page_zoom_changed(app, level); };
  // Stored without a lambda because it needs no App; the same goes for find_matches_text below.
  handlers.page_file_taken = take_page_file;
  handlers.network_changed = [&app](bool available) { app.page_recovery().network_changed(available); };
  handlers.key_unhandled = [&app](const platform::KeyStroke& press) { return handle_page_key(app, press); };
  handlers.print_requested = [&app] { return page_may_print(app); };
  handlers.find_matches_text = find_matches_text;
}

platform::Result<platform::Window*> create_main_window(App& app, bool start_minimized,
                                                       CommandHandler on_command) {
  const Settings& settings = app.settings();
  // Checked before anything is built, so a bad address leaves no window or handlers behind.
  if (!parse_url(settings.app_url)) return platform::fail("invalid window address: ZELK_APP_URL");

  auto& platform = app.platform();
  const platform::WebviewRuntime runtime = platform.windows->runtime();
  const std::string user_agent = compose_user_agent(runtime, settings.version);

  platform::WindowHandlers handlers;
  // Asks the window at each call, as the address changes while the user browses. The handlers
  // below keep copies of this lambda; it captures only App, so the copies stay valid after this
  // function returns.
  auto page_url = [&app]() -> std::optional<std::string> {
    platform::Window* window = app.main_window();
    return window ? window->current_url() : std::nullopt;
  };
  handlers.navigation = [&app, page_url](const platform::NavigationRequest& request) {
    return handle_navigation(request, page_url(), app.settings(), *app.platform().opener);
  };
  // Gets the decision alone: no opener is passed, unlike in the handler above.
  handlers.navigation_outcome = [&app, page_url](const platform::NavigationRequest& request) {
    return decide_navigation(request, page_url(), app.settings());
  };
  handlers.new_window = [&app](const std::string& url, bool user_gesture) {
    handle_new_window(url, user_gesture, app.settings(), *app.platform().opener, *app.platform().windows);
  };
  handlers.download = [&app, page_url](const platform::DownloadRequest& request) {
    return decide_download(request, page_url(), app.settings());
  };
  // Not every finished download yields a notification, and the result of showing one is dropped.
  handlers.download_finished = [&app](const platform::FinishedDownload& download) {
    if (auto notification = notify::download_notification(download))
      app.platform().notifications->show(*notification, [](platform::Status) {});
  };
  handlers.sound_allowed = [&app](const std::string& url) { return sound_allowed(url, app.settings()); };
  // A new page starts with no voice hotkeys.
  handlers.page_load_started = [&app] { hotkeys::release_voice_hotkeys(app); };
  add_recovery_handlers(app, handlers);
  handlers.permission = [&app](const platform::PermissionRequest& request) {
    platform::Window* window = app.main_window();
    return decide_permission(request, window ? window->current_url() : std::nullopt, app.settings());
  };
  handlers.command = std::move(on_command);
  // Uses the window it is given, so it does not depend on App already knowing the new window.
  handlers.created = [&app](platform::Window& window) { app.window_state().restore(window); };
  handlers.first_shown = [&app] {
    if (platform::Window* window = app.main_window()) fit_main_window(*window, true);
  };
  // The window state hears of the close first, while the window is still as the user left it;
  // hide_on_close then hides or minimizes it.
  handlers.close_requested = [&app] {
    if (platform::Window* window = app.main_window()) app.window_state().close_requested(*window);
    return hide_on_close(app);
  };
  add_page_lifecycle_handlers(app, handlers);
  handlers.moved = [&app](platform::PhysicalPosition position) {
    if (platform::Window* window = app.main_window()) app.window_state().moved(*window, position);
  };
  handlers.resized = [&app](platform::PhysicalSize size) {
    if (platform::Window* window = app.main_window()) app.window_state().resized(*window, size);
  };
  handlers.visibility_changed = [&app](bool visible) {
    // A quit hides the window to let the page go; the state was written before it.
    if (app.quitting) return;
    if (platform::Window* window = app.main_window()) app.window_state().visibility_changed(*window, visible);
  };

  platform::WindowConfig config = main_window_config(settings, start_minimized, user_agent);
  // Voice messages: the app page's microphone gets a rate the engine's recorder can use.
  config.page_files_wait_seconds = kPageFilesWaitSeconds;
  config.find_bar = find_bar_setup();
  config.top_frame_scripts.push_back(print_events_script());
  if (runtime.microphone_needs_sample_rate) config.top_frame_scripts.push_back(microphone_rate_script(settings));
  config.top_frame_scripts.push_back(page_close_script(settings));
  // Every handler and script has to be set by now: the handlers are moved into the backend, and
  // later changes to either local object would not reach the window.
  auto window = platform.windows->create(config, std::move(handlers));
  if (window) {
    if (const double zoom = app.page_zoom().level(); zoom != 1.0) (*window)->set_zoom(zoom);
    // Gives page_recovery the network's state at the start; the network_changed handler feeds the
    // same method afterwards.
    app.page_recovery().network_changed((*window)->network_available());
  }
  return window;
}

}  // namespace zelk
