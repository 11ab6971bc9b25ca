// The settings record, filled from the build configuration.
#include "src/app/settings.h"

#include <algorithm>

#include "settings_config.h"
#include "src/app/program_version.h"

namespace zelk {

std::vector<std::string> split_host_list(const std::string& list) {
  std::vector<std::string> hosts;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) hosts.push_back(current);
    current.clear();
  };
  for (char c : list) {
    if (c == ';') {
      flush();
    } else if (c != ' ') {
      current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  flush();
  return hosts;
}

const Settings& settings() {
  static const Settings record = [] {
    Settings s;
    s.product_name = "ZELK";
    s.version = program_version();
    s.identifier = "com.pomet.desktop";
    s.authors = "ZELK";
    s.description = "ZELK PC 프로그램 (Windows · macOS)";
    s.package_name = "pomet-desktop";
    s.executable_name = ZELK_EXECUTABLE_NAME;
    s.installer_kind = "nsis";
    s.app_url = ZELK_APP_URL;
    s.api_url = ZELK_API_URL;
    s.identity_hosts = split_host_list(ZELK_IDENTITY_HOSTS);
    s.update_endpoint = std::string(ZELK_API_URL) + "/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}";
    s.update_pubkey = ZELK_UPDATE_PUBKEY;
    s.update_install_mode = "passive";
    s.update_max_package_bytes = std::size_t{ZELK_UPDATE_MAX_PACKAGE_MIB} << 20;
    s.update_manifest_time_limit = std::chrono::seconds(ZELK_UPDATE_MANIFEST_TIME_LIMIT);
    s.update_package_time_limit = std::chrono::seconds(ZELK_UPDATE_PACKAGE_TIME_LIMIT);
    s.embedded_scheme = "zelk";
    // One messenger page, open all day. A messenger's page is mostly text and pictures, which
    // the CPU paints well: compositing on the GPU would keep a GL context, its driver's memory
    // and its threads in the web process all day (about 90 MiB more where GL is software). A
    // page left behind is not kept for going back to it. The web process gives memory back
    // early. The disk cache stays, so the page does not come from the network at every start.
    s.web_engine = {
        .hardware_acceleration = platform::WebEngineOptions::Acceleration::Never,
        .page_cache = false,
        .keep_disk_cache = true,
        .memory_limit_mib = 1024,
        .conservative_threshold = 0.25,
        .strict_threshold = 0.5,
    };
    s.main_label = "main";
    s.test_ca_file = ZELK_TEST_CA;
    s.test_build = ZELK_TEST_BUILD != 0;
    s.bench_build = ZELK_BENCH_BUILD != 0;
    return s;
  }();
  return record;
}

}  // namespace zelk
