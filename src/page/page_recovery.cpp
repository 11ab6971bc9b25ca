// Keeping the app page up through failed loads, lost networks and a web process that ends.
#include "src/page/page_recovery.h"

#include <algorithm>
#include <utility>

#include "src/page/navigation.h"
#include "src/app/texts.h"
#include "src/base/url.h"

namespace zelk {

namespace {

using platform::LoadFailureKind;

std::string_view cause_code(PageTrouble trouble) {
  switch (trouble) {
    case PageTrouble::NoNetwork:
      return "offline";
    case PageTrouble::Unreachable:
      return "unreachable";
    case PageTrouble::Insecure:
      return "insecure";
    case PageTrouble::Stopped:
      return "stopped";
    case PageTrouble::ServerError:
      return "server";
  }
  return "unreachable";
}

// Percent-encodes everything but the unreserved characters: the value is a query parameter.
std::string query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
}

// The origin of the app address as the page's `location.origin` spells it.
std::string app_origin_text(const Settings& settings) {
  auto url = parse_url(settings.app_url);
  if (!url) return {};
  const std::string origin = url->origin();
  // It goes into a script's string literal.
  for (char c : origin)
    if (c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) return {};
  return origin;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form HTTP dates are sent in.
std::optional<std::chrono::sys_seconds> http_date(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    const std::string_view digits = text.substr(at, length);
    if (!all_digits(digits)) return std::nullopt;
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
  };
  const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
             second = number(23, 2);
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
  if (!day || !year || !hour || !minute || !second || month == std::end(kMonths) || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(month - std::begin(kMonths) + 1)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
         std::chrono::seconds{*second};
}

}  // namespace

std::optional<ServerTrouble> classify_server_answer(const platform::ServerAnswer& answer, const Settings& settings) {
  switch (answer.status) {
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      break;
    default:
      return std::nullopt;
  }
  auto url = parse_url(answer.url);
  if (!url || !is_app_origin(*url, settings)) return std::nullopt;
  ServerTrouble trouble;
  if (answer.retry_after) {
    std::optional<std::string_view> date;
    if (answer.date) date = *answer.date;
    trouble.retry_after = retry_after_delay(*answer.retry_after, date);
  }
  return trouble;
}

std::optional<std::chrono::seconds> retry_after_delay(std::string_view value, std::optional<std::string_view> date) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (all_digits(value)) {
    // Anything past a day is as good as "much later": the caller bounds it anyway.
    if (value.size() > 6) return std::chrono::seconds{86400};
    std::int64_t seconds = 0;
    for (char c : value) seconds = seconds * 10 + (c - '0');
    return std::chrono::seconds{std::min<std::int64_t>(seconds, 86400)};
  }
  if (!date) return std::nullopt;
  const auto at = http_date(value), now = http_date(*date);
  if (!at || !now) return std::nullopt;
  return std::clamp(std::chrono::duration_cast<std::chrono::seconds>(*at - *now), std::chrono::seconds{0},
                    std::chrono::seconds{86400});
}

std::optional<PageTrouble> classify_load_failure(const platform::LoadFailure& failure, bool network_available,
                                                 const Settings& settings) {
  switch (failure.kind) {
    case LoadFailureKind::Cancelled:
    case LoadFailureKind::Interrupted:
      return std::nullopt;
    default:
      break;
  }
  // Only the app page's own failures: pages of other hosts keep the engine's handling.
  auto url = parse_url(failure.url);
  if (!url || !is_app_origin(*url, settings)) return std::nullopt;
  // A refused certificate is that, whatever the network does.
  if (failure.kind == LoadFailureKind::Tls) return PageTrouble::Insecure;
  if (!network_available) return PageTrouble::NoNetwork;
  return PageTrouble::Unreachable;
}

std::chrono::milliseconds RetrySchedule::next() {
  const auto delay = next_;
  next_ = std::min(next_ * 2, kLongest);
  return delay;
}

bool CrashReloadLimit::admit(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kSpan) reloads_.pop_front();
  if (static_cast<int>(reloads_.size()) >= kLimit) return false;
  reloads_.push_back(now);
  return true;
}

EngineFailureAction engine_failure_action(const platform::EngineProcessFailure& failure) {
  using platform::EngineProcess;
  switch (failure.process) {
    case EngineProcess::Browser:
      return EngineFailureAction::RemakeWebview;
    case EngineProcess::PageRenderer:
      return EngineFailureAction::ReloadPage;
    case EngineProcess::FrameRenderer:
    case EngineProcess::Gpu:
    case EngineProcess::Utility:
    case EngineProcess::SandboxHelper:
    case EngineProcess::Plugin:
    case EngineProcess::Unknown:
      break;
  }
  return EngineFailureAction::None;
}

std::string error_page_url(const Settings& settings, PageTrouble trouble, std::optional<std::chrono::seconds> next_try,
                           const std::string& retry_url) {
  std::string url = settings.embedded_scheme;
  url += "://localhost";
  url += kErrorPagePath;
  url += "?cause=";
  url += cause_code(trouble);
  if (next_try) {
    url += "&next=";
    url += std::to_string(std::max<std::chrono::seconds::rep>(0, next_try->count()));
  }
  url += "&to=";
  url += query_value(retry_url);
  return url;
}

bool is_error_page(const std::string& url, const Settings& settings) {
  auto parsed = parse_url(url);
  return parsed && !settings.embedded_scheme.empty() && parsed->scheme == settings.embedded_scheme &&
         parsed->path == kErrorPagePath;
}

std::string error_page_document(std::string_view page_template, const Settings& settings) {
  std::string page(page_template);
  replace_all(page, "{{TITLE}}", html_text(texts::kErrorPageTitle));
  replace_all(page, "{{CAUSE_OFFLINE}}", html_text(texts::kErrorNoNetwork));
  replace_all(page, "{{CAUSE_UNREACHABLE}}", html_text(texts::kErrorUnreachable));
  replace_all(page, "{{CAUSE_INSECURE}}", html_text(texts::kErrorInsecure));
  replace_all(page, "{{CAUSE_STOPPED}}", html_text(texts::kErrorStopped));
  replace_all(page, "{{CAUSE_SERVER}}", html_text(texts::kErrorServer));
  replace_all(page, "{{NEXT_LONGEST}}",
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(RetrySchedule::kLongest).count()));
  replace_all(page, "{{NEXT_BEFORE}}", html_text(texts::kErrorNextTryBefore));
  replace_all(page, "{{NEXT_AFTER}}", html_text(texts::kErrorNextTryAfter));
  replace_all(page, "{{TRYING}}", html_text(texts::kErrorTrying));
  replace_all(page, "{{RETRY}}", html_text(texts::kErrorRetry));
  replace_all(page, "{{APP_ORIGIN}}", app_origin_text(settings));
  return page;
}

PageRecovery::PageRecovery(const Settings& settings, Hooks hooks) : settings_(settings), hooks_(std::move(hooks)) {}

bool PageRecovery::load_failed(const platform::LoadFailure& failure) {
  auto trouble = classify_load_failure(failure, network_available_, settings_);
  if (!trouble) return false;
  page_down();
  retry_url_ = failure.url;
  show_error_page(*trouble, schedule_.next());
  return true;
}

bool PageRecovery::server_answered(const platform::ServerAnswer& answer) {
  auto trouble = classify_server_answer(answer, settings_);
  if (!trouble) return false;
  page_down();
  retry_url_ = answer.url;
  auto delay = schedule_.next();
  // The server's own word counts, as far as the back-off goes: never sooner than it asked, and
  // never later than the back-off's longest wait.
  if (trouble->retry_after)
    delay = std::clamp<std::chrono::milliseconds>(*trouble->retry_after, delay, RetrySchedule::kLongest);
  show_error_page(PageTrouble::ServerError, delay);
  return true;
}

void PageRecovery::committed(const std::string& url) {
  if (is_error_page(url, settings_)) return;
  shown_url_ = url;
  // Something else is on screen now: the error page's tries end with it. The back-off does not
  // start over yet: a page that commits and then fails is no better than one that never came.
  trouble_.reset();
  ++generation_;
  stopped_schedule_.reset();
}

void PageRecovery::loaded(const std::string& url) {
  if (is_error_page(url, settings_)) return;
  auto parsed = parse_url(url);
  if (!parsed || !is_app_origin(*parsed, settings_) || !hooks_.later) return;
  const std::uint64_t up = ++up_generation_;
  hooks_.later(kSteady, [this, up] {
    if (up == up_generation_) schedule_.reset();
  });
}

void PageRecovery::web_process_ended() {
  page_down();
  platform::Window* window = hooks_.window ? hooks_.window() : nullptr;
  if (window == nullptr) return;
  if (trouble_ == PageTrouble::Stopped) {
    // It ended again, on the error page itself. The page comes back in a new process and waits
    // for the user: without a process the window keeps a dead picture whose button and keys do
    // nothing. Later each time, so that an engine that cannot keep any page up is not started
    // over and over.
    const std::uint64_t generation = ++generation_;
    if (hooks_.later) {
      hooks_.later(stopped_schedule_.next(), [this, generation] {
        if (generation == generation_ && trouble_ == PageTrouble::Stopped)
          show_error_page(PageTrouble::Stopped, std::nullopt);
      });
    }
    return;
  }
  const std::string target = trouble_ ? retry_url_ : app_page_to_reload();
  if (!crash_limit_.admit(hooks_.now())) {
    retry_url_ = target;
    show_error_page(PageTrouble::Stopped, std::nullopt);
    return;
  }
  ++generation_;
  window->load_url(target);
}

platform::EngineFailureResponse PageRecovery::engine_process_failed(const platform::EngineProcessFailure& failure) {
  switch (engine_failure_action(failure)) {
    case EngineFailureAction::None:
      return platform::EngineFailureResponse::Unaffected;
    case EngineFailureAction::ReloadPage:
      web_process_ended();
      return platform::EngineFailureResponse::PageLost;
    case EngineFailureAction::RemakeWebview:
      // An engine that cannot stay up even for the error page is not started over and over.
      if (!engine_limit_.admit(hooks_.now())) return platform::EngineFailureResponse::GiveUp;
      web_process_ended();
      return platform::EngineFailureResponse::Remake;
  }
  return platform::EngineFailureResponse::Unaffected;
}

void PageRecovery::network_changed(bool available) {
  network_available_ = available;
  // Also when the system only says again that it is up (another network, a new route): a try
  // costs one request.
  if (!available || !trouble_ || trouble_ == PageTrouble::Stopped) return;
  schedule_.reset();
  try_again();
}

bool PageRecovery::retry_on_request() {
  if (!trouble_) return false;
  try_again();
  return true;
}

bool PageRecovery::retry_at(std::string url) {
  if (!trouble_) return false;
  retry_url_ = std::move(url);
  try_again();
  return true;
}

void PageRecovery::show_error_page(PageTrouble trouble, std::optional<std::chrono::milliseconds> next_try) {
  platform::Window* window = hooks_.window ? hooks_.window() : nullptr;
  trouble_ = trouble;
  const std::uint64_t generation = ++generation_;
  std::optional<std::chrono::seconds> seconds;
  if (next_try) seconds = std::chrono::duration_cast<std::chrono::seconds>(*next_try + std::chrono::milliseconds(500));
  if (window != nullptr) window->load_url(error_page_url(settings_, trouble, seconds, retry_url_));
  if (next_try && hooks_.later) {
    hooks_.later(*next_try, [this, generation] {
      if (generation == generation_) try_again();
    });
  }
}

void PageRecovery::try_again() {
  platform::Window* window = hooks_.window ? hooks_.window() : nullptr;
  if (window == nullptr || !trouble_) return;
  ++generation_;
  // The error page stays until the try ends: a failure brings it back with the next delay.
  window->load_url(retry_url_);
}

std::string PageRecovery::app_page_to_reload() const {
  if (shown_url_) {
    if (auto parsed = parse_url(*shown_url_); parsed && is_app_origin(*parsed, settings_)) return *shown_url_;
  }
  return settings_.app_url;
}

}  // namespace zelk
