// The web engine's set-up. Site data (local storage, IndexedDB, cookies) lives in the data
// folder of the application identifier, so the user stays signed in across restarts and the
// folder does not depend on what the process happens to be called.
#include "platform/gtk/web_context.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/embedded_scheme.h"
#include "platform/gtk/navigation_guard.h"

namespace zelk::platform::gtk {

namespace {

WebKitHardwareAccelerationPolicy acceleration_policy(WebEngineOptions::Acceleration acceleration) {
  switch (acceleration) {
    case WebEngineOptions::Acceleration::Never:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    case WebEngineOptions::Acceleration::Always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case WebEngineOptions::Acceleration::OnDemand:
      break;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
}

struct MemoryPressureSettingsDeleter {
  void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};

}  // namespace

WebDataFolders web_data_folders(const std::string& app_id) {
  g_autofree gchar* data = g_build_filename(g_get_user_data_dir(), app_id.c_str(), nullptr);
  g_autofree gchar* cache = g_build_filename(g_get_user_cache_dir(), app_id.c_str(), nullptr);
  return {data, cache};
}

GObjectPtr<WebKitWebContext> make_web_context(const BackendOptions& options) {
  const WebEngineOptions& engine = options.web_engine;
  const WebDataFolders folders = web_data_folders(options.app_id);
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));

  std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsDeleter> pressure;
  if (engine.memory_limit_mib > 0) {
    pressure.reset(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), engine.memory_limit_mib);
    if (engine.conservative_threshold > 0)
      webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), engine.conservative_threshold);
    if (engine.strict_threshold > 0)
      webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), engine.strict_threshold);
  }
  // One web process for the view, whatever site it shows: the navigation guard's answers are
  // sent to the process that holds the page.
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), "memory-pressure-settings",
                   pressure.get(), "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr)));
  webkit_web_context_set_cache_model(
      context.get(), engine.keep_disk_cache ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // WebKit keeps cookies in memory unless told where to store them.
  if (g_mkdir_with_parents(folders.data.c_str(), 0700) == 0) {
    g_autofree gchar* cookies = g_build_filename(folders.data.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  // The engine's spell checker, in the user's languages; its suggestions come first in the
  // context menu of a misspelt word.
  std::vector<std::string> locales;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) locales.emplace_back(*name);
  const auto languages = options.spelling_languages ? options.spelling_languages(locales) : locales;
  std::vector<const gchar*> language_list;
  for (const auto& language : languages) language_list.push_back(language.c_str());
  language_list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context.get(), TRUE);
  webkit_web_context_set_spell_checking_languages(context.get(), language_list.data());

  register_embedded_scheme(context.get(), options);
  install_navigation_guard(context.get());

  // The page never gets to show notifications of its own.
  g_signal_connect(context.get(), "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* ctx, gpointer) {
                     webkit_web_context_initialize_notification_permissions(ctx, nullptr, nullptr);
                   }),
                   nullptr);
  return context;
}

GObjectPtr<WebKitSettings> make_view_settings(const BackendOptions& options, const WindowConfig& config) {
  const WebEngineOptions& engine = options.web_engine;
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_user_agent(s, config.user_agent.empty() ? nullptr : config.user_agent.c_str());
  // Voice and video calls.
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_webrtc(s, TRUE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  // WebKit's own pop-up blocker: a page opens windows only from the user's click or key.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  if (options.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(s, TRUE);
  webkit_settings_set_hardware_acceleration_policy(s, acceleration_policy(engine.hardware_acceleration));
  webkit_settings_set_enable_page_cache(s, engine.page_cache ? TRUE : FALSE);
  return settings;
}

}  // namespace zelk::platform::gtk
