// The program proper, as the executable starts it once it knows it is the first copy: builds
// the platform backend and runs the program. On Linux it is in the module zelk-desktop-ui.so
// beside the executable, which brings the toolkit's, the web engine's and the updater's
// libraries with it.
#include <string>
#include <utility>
#include <vector>

#include "platform/launcher.h"
#include "platform/platform.h"
#include "src/lib/app.h"
#include "src/lib/embedded_files.h"
#include "src/lib/settings.h"
#include "src/lib/spelling.h"
#include "src/lib/texts.h"

namespace zelk::platform {

int run_program(ProgramStart& start) {
  const auto& s = settings();
  BackendOptions options{
      .app_id = s.identifier,
      .product_name = s.product_name,
      .embedded_scheme = s.embedded_scheme,
      .embedded_file = [](std::string_view path) { return embedded_file(path); },
      .window_icon_png = embedded_icon_png(),
      .notification_open_label = std::string(texts::kNotificationOpenLabel),
      .test_ca_file = s.test_ca_file,
      .mock_capture_devices = s.test_build,
      .spelling_languages = [](const std::vector<std::string>& names) { return spelling_languages(names); },
      .web_engine = s.web_engine,
      .expose_dialog_text = s.test_build,
  };
  auto platform = create_platform(options);
  if (start.instance) platform.single_instance = std::move(start.instance);
  return run(platform, start.args);
}

}  // namespace zelk::platform
