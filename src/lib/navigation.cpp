// The navigation policy: which addresses the main window loads, which go to the system browser
// and which are refused, for navigations and for new-window requests alike.
#include "src/lib/navigation.h"

#include "platform/opener.h"
#include "platform/window.h"
#include "src/lib/settings.h"

namespace zelk {

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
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

bool handle_navigation(const std::string& url, const Settings& settings, platform::Opener& opener) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  switch (classify_url(*parsed, settings)) {
    case UrlVerdict::Stay:
      return true;
    case UrlVerdict::External:
      // A missing handler or a browser that does not start changes nothing: the window stays put.
      (void)opener.open(url);
      return false;
    case UrlVerdict::Refuse:
      return false;
  }
  return false;
}

void handle_new_window(const std::string& url, const Settings& settings, platform::Opener& opener,
                       platform::Windows& windows) {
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
