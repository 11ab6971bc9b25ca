// The backend's options: identity, the embedded files, texts and the test builds' extras.
#include "src/program/backend_options.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "src/page/context_menu.h"
#include "src/page/embedded_files.h"
#include "src/page/page_keys.h"
#include "src/page/spelling.h"
#include "src/app/texts.h"

namespace zelk {

namespace {

// Test builds capture from the engine's mock devices, unless the desktop test that records from
// a real (private) sound server asks for the real ones. A release build never reads it.
bool mock_capture_devices(const Settings& s) {
  if (!s.test_build) return false;
  const char* real = std::getenv("ZELK_TEST_REAL_CAPTURE_DEVICES");
  return real == nullptr || std::string(real) != "1";
}

}  // namespace

platform::BackendOptions backend_options(const Settings& s) {
  return platform::BackendOptions{
      .app_id = s.identifier,
      .product_name = s.product_name,
      .embedded_scheme = s.embedded_scheme,
      .embedded_file = [](std::string_view path) { return embedded_file(path); },
      .window_icon_png = embedded_icon_png(),
      .notification_open_label = std::string(texts::kNotificationOpenLabel),
      .test_ca_file = s.test_ca_file,
      .mock_capture_devices = mock_capture_devices(s),
      .spelling_languages = [](const std::vector<std::string>& names) { return spelling_languages(names); },
      .page_editing =
          platform::PageEditing{
              .menu_entry = [](platform::MenuEntry entry) { return context_menu_entry(entry); },
              .suggestion_useful = [](std::string_view suggestion) { return spelling_suggestion_useful(suggestion); },
              .edit_key = [](const platform::KeyStroke& press) { return edit_step_key(press); },
          },
      .web_engine = s.web_engine,
      .developer_tools = s.test_build,
      .expose_dialog_text = s.test_build,
      .stand_in_page_host = s.test_build,
  };
}

}  // namespace zelk
