// Process entry: builds the platform backend and runs the program.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "src/lib/app.h"
#include "src/lib/embedded_files.h"
#include "src/lib/settings.h"
#include "src/lib/spelling.h"
#include "src/lib/texts.h"

int main(int argc, char** argv) {
  const auto& s = zelk::settings();
  zelk::platform::BackendOptions options{
      .app_id = s.identifier,
      .product_name = s.product_name,
      .embedded_scheme = s.embedded_scheme,
      .embedded_file = [](std::string_view path) { return zelk::embedded_file(path); },
      .window_icon_png = zelk::embedded_icon_png(),
      .notification_open_label = std::string(zelk::texts::kNotificationOpenLabel),
      .test_ca_file = s.test_ca_file,
      .mock_capture_devices = s.test_build,
      .spelling_languages = [](const std::vector<std::string>& names) { return zelk::spelling_languages(names); },
      .web_engine = s.web_engine,
      .expose_dialog_text = s.test_build,
  };
  auto platform = zelk::platform::create_platform(options);
  return zelk::run(platform, std::vector<std::string>(argv, argv + argc));
}
