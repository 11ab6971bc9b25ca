// The navigation policy: which addresses the main window loads, which go to the system browser
// and which are refused, for navigations and for new-window requests alike; and what frames
// inside the page and documents of other origins may make the window do.
#include "src/page/navigation.h"

#include "platform/opener.h"
#include "platform/window_list.h"
#include "src/app/settings.h"

namespace zelk {

namespace {

using platform::NavigationInitiator;
using platform::NavigationOutcome;

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Tuple origins only: an address without a host (data:, about:blank) is no origin's twin.
bool same_origin(const Url& a, const Url& b) {
  return a.host && b.host && a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

// True when the facts show that a document of another origin than the one on screen started a
// navigation of the window. The referrer, when sent, names the starting document; otherwise the
// engine's relation of the starter to the target tells it whenever the target is, or is not,
// the top document's own origin. Facts that cannot tell count as the top document's.
bool started_by_another_origin(const platform::NavigationRequest& request, const Url& target,
                               const std::optional<std::string>& top_url) {
  if (!top_url) return false;
  auto top = parse_url(*top_url);
  if (!top) return true;
  if (request.referrer) {
    if (auto referrer = parse_url(*request.referrer)) return !same_origin(*referrer, *top);
  }
  switch (request.initiator) {
    case NavigationInitiator::Unknown:
    case NavigationInitiator::NoDocument:
      return false;
    case NavigationInitiator::SameOrigin:
      return !same_origin(*top, target);
    case NavigationInitiator::SameSite:
    case NavigationInitiator::CrossSite:
      return same_origin(*top, target);
  }
  return true;
}

}  // namespace

bool is_app_origin(const Url& url, const Settings& settings) {
  auto app = parse_url(settings.app_url);
  if (!app) return false;
  // Optional comparison: both absent counts as equal, only one present as different.
  return url.scheme == app->scheme && url.host == app->host && url.effective_port() == app->effective_port();
}

UrlVerdict classify_url(const Url& url, const Settings& settings) {
  const std::string& scheme = url.scheme;
  if (scheme.empty()) return UrlVerdict::Refuse;
  if (scheme == "about" || scheme == settings.embedded_scheme || scheme == "blob" || scheme == "data")
    return UrlVerdict::Stay;
  if (scheme == "mailto" || scheme == "tel") return UrlVerdict::External;
  if (scheme != "http" && scheme != "https") return UrlVerdict::Refuse;

  if (is_app_origin(url, settings)) return UrlVerdict::Stay;
  std::string host = ascii_lower(url.host.value_or(std::string()));
  // Over plain http even the API and sign-in hosts are not kept in the window.
  if (scheme == "http") return UrlVerdict::External;

  // The API host counts whatever the port: it is matched by host alone.
  if (auto api = parse_url(settings.api_url); api && api->host && host == ascii_lower(*api->host))
    return UrlVerdict::Stay;
  for (const auto& identity : settings.identity_hosts)
    if (host == ascii_lower(identity)) return UrlVerdict::Stay;
  return UrlVerdict::External;
}

NavigationOutcome decide_navigation(const platform::NavigationRequest& request,
                                    const std::optional<std::string>& top_url, const Settings& settings) {
  auto url = parse_url(request.url);
  if (!url) return NavigationOutcome::Stop;
  const UrlVerdict verdict = classify_url(*url, settings);

  if (!request.main_frame) {
    // A frame shows any web page, and what the window itself would keep, where it sits.
    const bool in_place = verdict == UrlVerdict::Stay || url->scheme == "http" || url->scheme == "https";
    return in_place ? NavigationOutcome::Proceed : NavigationOutcome::Stop;
  }
  if (verdict == UrlVerdict::Refuse) return NavigationOutcome::Stop;
  // A redirect continues a navigation that was let through: it has no document of its own.
  if (!request.user_gesture && !request.redirect && started_by_another_origin(request, *url, top_url))
    return NavigationOutcome::Stop;
  return verdict == UrlVerdict::Stay ? NavigationOutcome::Proceed : NavigationOutcome::HandOff;
}

bool handle_navigation(const platform::NavigationRequest& request, const std::optional<std::string>& top_url,
                       const Settings& settings, platform::Opener& opener) {
  switch (decide_navigation(request, top_url, settings)) {
    case NavigationOutcome::Proceed:
      return true;
    case NavigationOutcome::HandOff:
      // A missing handler or a browser that does not start changes nothing: the window stays put.
      (void)opener.open(request.url);
      return false;
    case NavigationOutcome::Stop:
      return false;
  }
  return false;
}

void handle_new_window(const std::string& url, bool user_gesture, const Settings& settings,
                       platform::Opener& opener, platform::Windows& windows) {
  // Pages may not open windows on their own, as in every browser.
  if (!user_gesture) return;
  auto parsed = parse_url(url);
  if (!parsed) return;
  if (is_app_origin(*parsed, settings)) {
    // The main window goes there itself, so the page never gets a second window.
    if (auto* main = windows.find(settings.main_label)) main->load_url(url);
    return;
  }
  // about: pop-ups are the page's own scratch windows; the system browser has no use for them.
  if (classify_url(*parsed, settings) != UrlVerdict::Refuse && parsed->scheme != "about") (void)opener.open(url);
}

}  // namespace zelk
