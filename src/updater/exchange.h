// The exchange with the update server: the checker made from the compiled-in settings, the
// check request and its answer, and the package download with its signature check.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/result.h"
#include "src/updater/endpoint.h"
#include "platform/http_client.h"
#include "src/updater/manifest.h"
#include "src/updater/signature.h"

namespace zelk {
struct Settings;
}

namespace zelk::updater {

inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
inline constexpr std::string_view kDeviceHeader = "X-Zelk-Device";

// What the running platform's packages are called: target, architecture, bundle type.
struct PlatformKind {
  std::string target;       // "linux"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // "zip"; empty when none is recorded
};

struct Checker {
  std::vector<std::string> endpoints;
  std::string current_version;
  PlatformKind platform;
  platform::Headers headers;  // exactly one: X-Zelk-Device
  PublicKey key;
  std::string user_agent;
  std::size_t max_package_bytes = std::size_t{512} << 20;
  std::chrono::seconds manifest_time_limit{60};
  std::chrono::seconds package_time_limit{1800};
};

struct FoundUpdate {
  std::string current_version;
  std::string version;  // normalised: no leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json raw;
  PackageRef package;
};

// A header value may hold any byte but the control characters (tab aside) and DEL.
bool is_valid_header_value(std::string_view value);

// Checks what the program cannot start without: https endpoints and a usable public key.
platform::Status check_update_settings(const Settings& settings);

platform::Result<Checker> create_checker(const Settings& settings, const PlatformKind& platform,
                                         const std::string& device_id);

// Nothing when no newer release exists.
platform::Result<std::optional<FoundUpdate>> check_for_update(const Checker& checker, platform::HttpClient& http);

// Downloads the package into `file`, a new file (never one that is there), verifying it while it
// is written; within the checker's size and time limits. Succeeds only once the signature holds;
// on failure the file is removed.
platform::Status download_package(const Checker& checker, const FoundUpdate& update, platform::HttpClient& http,
                                  platform::Files& files, const std::filesystem::path& file);

}  // namespace zelk::updater
