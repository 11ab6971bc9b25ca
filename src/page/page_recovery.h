// Keeping the app page up: which failed loads get the program's own error page and with which
// cause, the retry schedule while it is up, the reloads after the web process ended, and the
// error page's address.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/main_window.h"
#include "src/app/settings.h"

namespace zelk {

// What the error page tells the user.
enum class PageTrouble {
  NoNetwork,    // the machine has no network
  Unreachable,  // the service does not answer
  Insecure,     // the secure connection could not be checked
  Stopped,      // the page's process kept ending
  ServerError,  // the service answered with a server error (a proxy's 502 during a deploy)
};

// The cause the error page shows for a failed top-document load, or nothing when the failure
// is left to the engine: a load that was replaced or stopped on purpose, or an address off the
// app origin.
std::optional<PageTrouble> classify_load_failure(const platform::LoadFailure& failure, bool network_available,
                                                 const Settings& settings);

// A server error of the app page that the program recovers from as from a network failure, with
// how long the server asked to be left alone.
struct ServerTrouble {
  std::optional<std::chrono::seconds> retry_after;
  bool operator==(const ServerTrouble&) const = default;
};

// The app origin's top document answered 500, 502, 503, 504 or 429: the program's error page
// takes its place. Every other status, and every answer of other origins, is the page's.
std::optional<ServerTrouble> classify_server_answer(const platform::ServerAnswer& answer, const Settings& settings);

// A Retry-After value: delay-seconds, or an HTTP date counted from the answer's own Date (the
// machine's clock may be wrong). Nothing when it cannot be read.
std::optional<std::chrono::seconds> retry_after_delay(std::string_view value, std::optional<std::string_view> date);

// About one second, doubling to at most a minute; from the beginning again after `reset`.
class RetrySchedule {
 public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  std::chrono::milliseconds next();
  void reset() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

// At most `kLimit` automatic reloads after the web process ended, in any `kSpan`.
class CrashReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // True, and the reload is counted, when one more is allowed at `now`.
  bool admit(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

// What a failed process of the web engine asks of the program: only the top document's
// process ending or hanging loses the page; the engine's own end loses the webview; the
// engine replaces every other process itself, and the page goes on.
enum class EngineFailureAction { None, ReloadPage, RemakeWebview };
EngineFailureAction engine_failure_action(const platform::EngineProcessFailure& failure);

inline constexpr std::string_view kErrorPagePath = "/error.html";

// The error page's address: the cause, the seconds until the next try (none: no automatic
// try) and the address the page's button loads.
std::string error_page_url(const Settings& settings, PageTrouble trouble, std::optional<std::chrono::seconds> next_try,
                           const std::string& retry_url);
bool is_error_page(const std::string& url, const Settings& settings);

// The error page's document, with the program's texts and the app origin filled in.
std::string error_page_document(std::string_view page_template, const Settings& settings);

// The main window's page through failures: shows the error page, tries again on its own
// (timer, network back, user), reloads after the web process ended. Main thread only.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  struct Hooks {
    std::function<platform::Window*()> window;
    // Runs `task` on the main thread after `delay`.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> later;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  PageRecovery(const Settings& settings, Hooks hooks);

  // A load of the top document failed: true when the error page replaces the engine's.
  bool load_failed(const platform::LoadFailure& failure);
  // The server answered a top-document load: true when the error page replaces the answer.
  bool server_answered(const platform::ServerAnswer& answer);
  // A document is on screen.
  void committed(const std::string& url);
  // The top document's load finished without failing: once the page has stayed up for
  // kSteady, the next failure starts the back-off from the beginning again.
  void loaded(const std::string& url);

  // How long a loaded app page must stay up before it counts as working.
  static constexpr std::chrono::seconds kSteady{30};
  void web_process_ended();
  // A process of the engine failed: the page is reloaded as after `web_process_ended`; where
  // the webview went with the engine, it is made again as often as the page is reloaded (at
  // most kLimit times in any kSpan), and the page it loads is the one `web_process_ended`
  // picks. GiveUp once the engine kept ending.
  platform::EngineFailureResponse engine_process_failed(const platform::EngineProcessFailure& failure);
  void network_changed(bool available);
  // The user asked for a reload: the failed page is tried again when the error page is up.
  // False when there is nothing to recover and the reload is the engine's own.
  bool retry_on_request();
  // The app page at `url` is wanted (a notification's view): while the error page is up it
  // becomes the page tried, now and on each later try. False when no error page is up.
  bool retry_at(std::string url);

  bool error_page_shown() const { return trouble_.has_value(); }
  std::optional<PageTrouble> trouble() const { return trouble_; }
  bool network_available() const { return network_available_; }

 private:
  void show_error_page(PageTrouble trouble, std::optional<std::chrono::milliseconds> next_try);
  // The page did not stay up: a pending start-over of the back-off is void.
  void page_down() { ++up_generation_; }
  void try_again();
  // The app page to reload: the one on screen when it is on the app origin, else the start.
  std::string app_page_to_reload() const;

  const Settings& settings_;
  Hooks hooks_;
  RetrySchedule schedule_;
  RetrySchedule stopped_schedule_;  // bringing the stopped error page back after its process ended
  CrashReloadLimit crash_limit_;
  CrashReloadLimit engine_limit_;  // webviews made again after the engine ended
  std::optional<PageTrouble> trouble_;  // the error page is up (or on its way)
  std::string retry_url_;
  std::optional<std::string> shown_url_;  // the last document on screen
  std::uint64_t generation_ = 0;          // a timer of an older generation does nothing
  std::uint64_t up_generation_ = 0;       // the same for the back-off's start-over
  bool network_available_ = true;
};

}  // namespace zelk
