// The user agent: the Chromium-style text for a Chromium-based runtime, or the runtime's own
// text extended by the program's token. Claiming a Chrome version from another engine would
// break the page's feature detection.
#include "src/page/user_agent.h"

namespace zelk {

std::string runtime_version_from_text(std::string_view text) {
  const auto end = text.find(' ');
  const std::string_view version = text.substr(0, end);
  // Digits in dot-separated groups, nothing else.
  bool digit_before = false;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
    } else {
      return {};
    }
  }
  if (!digit_before) return {};
  return std::string(version);
}

std::string chromium_user_agent(const platform::Result<std::string>& runtime_version,
                                const std::string& app_version) {
  const std::string v =
      runtime_version && !runtime_version->empty() ? *runtime_version : std::string(kFallbackRuntimeVersion);
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + v +
         " Safari/537.36 Edg/" + v + " ZELKDesktop/" + app_version + " (windows)";
}

std::string native_user_agent(const std::string& native_agent, const std::string& app_version,
                              const std::string& os_tag) {
  return native_agent + " ZELKDesktop/" + app_version + " (" + os_tag + ")";
}

std::string compose_user_agent(const platform::WebviewRuntime& runtime, const std::string& app_version) {
  if (runtime.native_agent) return native_user_agent(*runtime.native_agent, app_version, runtime.os_tag);
  if (!runtime.version) return chromium_user_agent(runtime.version, app_version);
  return chromium_user_agent(runtime_version_from_text(*runtime.version), app_version);
}

}  // namespace zelk
