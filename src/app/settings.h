// The compiled-in settings record: identity, addresses, update settings and the page
// permission grants. Built once, read-only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelk {

struct Settings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
  std::string executable_name;  // the program's command, as installed
  std::string installer_kind;

  std::string app_url;                      // ZELK_APP_URL: an https origin without path
  std::string api_url;                      // ZELK_API_URL: the API and update server origin
  std::vector<std::string> identity_hosts;  // lower-case ASCII host names
  std::string update_endpoint;              // api_url + the update path template
  std::string update_pubkey;                // ZELK_UPDATE_PUBKEY: base64 of a minisign public key file
  std::string update_install_mode;
  // Bounds of the update requests (ZELK_UPDATE_*): the largest package taken, and the longest
  // the check request and the package download may each take as a whole.
  std::size_t update_max_package_bytes = std::size_t{512} << 20;
  std::chrono::seconds update_manifest_time_limit{60};
  std::chrono::seconds update_package_time_limit{1800};

  std::string embedded_scheme;  // the scheme the program serves its start page under
  platform::WebEngineOptions web_engine;
  std::string main_label;       // the only window's label

  std::string test_ca_file;  // empty in release builds
  bool test_build = false;
  bool bench_build = false;  // benchmark-only behaviour (the notification limiter's clock)
};

// The record, built on first use.
const Settings& settings();

// Splits the build-time host list ("a;b;c") into lower-case host names, skipping empty parts.
std::vector<std::string> split_host_list(const std::string& list);

}  // namespace zelk
