// The scripts that raise the program's events inside the page, the path rule that keeps the
// open event on the web application's own origin, and the routine that raises the open event.
#include "src/page/page_events.h"

#include <cstdint>

#include "src/app/app.h"
#include "src/page/navigation.h"
#include "src/base/url.h"
#include "platform/common/utf8.h"
#include "src/page/page_recovery.h"

namespace zelk {

namespace {

constexpr std::size_t kMaxPathBytes = 500;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<std::string> sanitize_app_path(std::string_view text) {
  const std::string_view path = utf8::trim_white_space(text);
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.size() >= 2 && (path[1] == '/' || path[1] == '\\')) return std::nullopt;
  if (path.size() > kMaxPathBytes) return std::nullopt;
  // Bytes that are not UTF-8 are refused too: the path goes into a script's text.
  for (std::string_view rest = path; !rest.empty();) {
    auto c = utf8::decode_front(rest);
    if (!c || is_control(c->value)) return std::nullopt;
    rest.remove_prefix(c->length);
  }
  return std::string(path);
}

std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string open_script(std::string_view path) {
  std::string script(kOpenScriptPrefix);
  script += json_string_literal(path);
  script += ')';
  return script;
}

std::string hotkey_script(std::string_view action, bool down) {
  std::string script = "window.dispatchEvent(new CustomEvent('zelk-desktop-hotkey',{detail:{action:'";
  script += action;
  script += "',down:";
  script += down ? "true" : "false";
  script += "}}))";
  return script;
}

static bool app_page_on_screen(App& app, const platform::Window& window) {
  if (app.page_recovery().error_page_shown()) return false;
  auto shown = window.current_url();
  if (!shown) return false;
  auto url = parse_url(*shown);
  return url && is_app_origin(*url, app.settings());
}

void open_in_page(App& app, const std::string& path) {
  app.show_main_window();
  platform::Window* window = app.main_window();
  if (!window) return;
  auto sanitized = sanitize_app_path(path);
  if (!sanitized) return;
  // The path and the event are for the app page only: any other page on screen (a sign-in
  // page, the error page) is left for the app page at that path.
  if (!app_page_on_screen(app, *window)) {
    auto url = app_url_with_path(app.settings(), *sanitized);
    // With the error page up, the recovery tries this address from now on: a try of the failed
    // address that was due would otherwise replace it.
    if (!app.page_recovery().retry_at(url)) window->load_url(url);
    return;
  }
  window->evaluate_script(open_script(*sanitized));
}

std::string app_url_with_path(const Settings& settings, std::string_view path) {
  std::string url = settings.app_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  return url;
}

}  // namespace zelk
