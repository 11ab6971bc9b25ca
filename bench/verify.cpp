// Benchmark helper: downloads one package over HTTPS with the updater's own client into a new
// file in a folder, verifying it while it is written, as an update does, then times the
// verification of the written file alone (as the install does again). Prints one JSON line.
//
//   zelk-bench-verify URL SIGNATURE_B64_FILE PUBLIC_KEY_B64 CA_FILE VERSION FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/gtk/files.h"
#include "platform/gtk/http_client.h"
#include "src/updater/exchange.h"
#include "src/updater/signature.h"

namespace {

long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelk::updater;
  if (argc != 7) {
    std::cerr << "usage: zelk-bench-verify URL SIGNATURE_B64_FILE PUBLIC_KEY_B64 CA_FILE VERSION FOLDER\n";
    return 2;
  }
  std::ifstream sig_in(argv[2]);
  const std::string signature((std::istreambuf_iterator<char>(sig_in)), std::istreambuf_iterator<char>());
  auto key = decode_public_key(argv[3]);
  if (!key) {
    std::cerr << key.error() << "\n";
    return 1;
  }
  Checker checker;
  checker.key = *key;
  checker.user_agent = "zelk-bench-verify";
  FoundUpdate update;
  update.version = argv[5];
  update.package = {argv[1], signature};
  auto http = zelk::platform::gtk::make_http_client(argv[4], zelk::platform::HttpLimits{}, [] { return false; });
  zelk::platform::gtk::GtkFiles files("zelk-bench-verify");
  const std::filesystem::path file = std::filesystem::path(argv[6]) / "package";

  const long rss_before = rss_kib("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  auto package = download_package(checker, update, *http, files, file);
  const double download_and_verify = seconds_since(start);
  if (!package) {
    std::cerr << package.error() << "\n";
    return 1;
  }
  const long peak = rss_kib("VmHWM:");
  const auto bytes = std::filesystem::file_size(file);

  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    if (auto ok = verify_package_file(file, signature, *key, update.version); !ok) {
      std::cerr << ok.error() << "\n";
      return 1;
    }
    best = std::min(best, seconds_since(t));
  }
  std::printf(
      "{\"bytes\": %zu, \"download_and_verify_s\": %.4f, \"verify_s\": %.4f, \"rss_before_kib\": %ld, "
      "\"rss_peak_kib\": %ld}\n",
      static_cast<std::size_t>(bytes), download_and_verify, best, rss_before, peak);
  return 0;
}
