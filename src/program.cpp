// The program as the executable loads it (on Linux the module zelk-desktop-ui.so beside the
// executable, which brings the toolkit's, the web engine's and the updater's libraries): builds
// the platform backend and runs the program. The version is the loading executable's.
#include <string>
#include <utility>

#include "platform/launcher.h"
#include "platform/platform.h"
#include "src/lib/app.h"
#include "src/lib/embedded_files.h"
#include "src/lib/program_version.h"
#include "src/lib/settings.h"
#include "src/lib/texts.h"

namespace zelk {

namespace {
// Set by the entry point before anything reads the settings.
std::string loaded_version;
}  // namespace

const char* program_version() { return loaded_version.c_str(); }

}  // namespace zelk

extern "C" __attribute__((visibility("default"))) int zelk_program_run(zelk::platform::ProgramStart* start) {
  zelk::loaded_version = start->version;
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
      .web_engine = s.web_engine,
      .expose_dialog_text = s.test_build,
  };
  auto platform = zelk::platform::create_platform(options);
  if (start->instance) platform.single_instance = std::move(start->instance);
  return zelk::run(platform, start->args);
}
