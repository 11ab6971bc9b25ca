// The backend's options: identity, the embedded files, texts and the test builds' extras.
#include "src/lib/backend_options.h"

#include <string>
#include <vector>

#include "src/lib/embedded_files.h"
#include "src/lib/spelling.h"
#include "src/lib/texts.h"

namespace zelk {

platform::BackendOptions backend_options(const Settings& s) {
  return platform::BackendOptions{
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
      .stand_in_page_host = s.test_build,
  };
}

}  // namespace zelk
