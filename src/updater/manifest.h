// The release manifest the update server answers with: validation, the newer-release decision
// and the choice of this platform's package.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "src/updater/version.h"

namespace zelk::updater {

struct PackageRef {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PackageRef>> platforms;
  std::optional<PackageRef> package;  // the top-level url and signature, when there are no platforms
  nlohmann::json raw;
};

// Validates a manifest; the error says what is wrong.
platform::Result<Manifest> parse_manifest(std::string_view body);

// RFC 3339 date-time: "2025-01-31T12:00:00Z", with an optional fraction and a "Z" or numeric
// offset.
bool is_rfc3339(std::string_view text);

// true only for the JSON literal true in the top-level member "mandatory".
bool is_mandatory(const nlohmann::json& raw);

// The platform keys to look for, in order: "{target}-{arch}-{bundle}" (when a bundle type is
// known), then "{target}-{arch}".
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view bundle_type);

// The package for this platform: the first key present, or the top-level one without
// "platforms". Fails when no key is present.
platform::Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace zelk::updater
