// The navigation guard's set-up in the UI process.
#include "platform/gtk/navigation_guard.h"

#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/gtk/navigation_guard_protocol.h"

namespace zelk::platform::gtk {

std::string navigation_guard_folder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (executable.parent_path() / guard::kModuleFolder).string();
}

void install_navigation_guard(WebKitWebContext* context) {
  // The folder holds the module alone: WebKit loads every module it finds there.
  const std::string folder = navigation_guard_folder();
  if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_register_uri_scheme(
      context, guard::kHeldScheme,
      [](WebKitURISchemeRequest* request, gpointer) {
        GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "stopped");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      },
      nullptr, nullptr);
}

}  // namespace zelk::platform::gtk
