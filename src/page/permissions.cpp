// The permission layer for page commands. The grants are fixed: the commands of the program's
// table, the main window only, and only pages the program serves itself or pages on the web
// application's own https origin. Every facility of the shell stays out of the page's reach.
#include "src/page/permissions.h"

#include <algorithm>

#include "src/page/navigation.h"
#include "src/base/url.h"

namespace zelk {

namespace {

// Local context: the start page served under the program's own scheme.
bool is_local_page(const Url& url, const Settings& settings) {
  return !settings.embedded_scheme.empty() && url.scheme == settings.embedded_scheme;
}

// Remote context: the web application's origin followed by "/*", which is an https pattern, so
// an address of the same host and port under any other scheme never matches.
bool matches_remote_pattern(const Url& url, const Settings& settings) {
  return url.scheme == "https" && is_app_origin(url, settings);
}

}  // namespace

platform::Result<std::size_t> check_command_permission(std::span<const std::string_view> commands,
                                                       const std::string& command,
                                                       const std::string& window_label,
                                                       const std::optional<std::string>& page_url,
                                                       const Settings& settings) {
  auto refuse = [&] { return platform::fail(platform::ErrorKind::NotAllowed, "Command " + command + " not allowed by ACL"); };

  const auto granted = std::find(commands.begin(), commands.end(), command);
  if (granted == commands.end()) return refuse();
  if (window_label != settings.main_label) return refuse();
  if (!page_url) return refuse();
  auto url = parse_url(*page_url);
  if (!url) return refuse();
  if (!is_local_page(*url, settings) && !matches_remote_pattern(*url, settings)) return refuse();
  return static_cast<std::size_t>(granted - commands.begin());
}

}  // namespace zelk
