// Semantic versions (2.0.0): the strict parse, the normalised text and the precedence the
// updater uses, in which build metadata breaks ties.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  std::string to_string() const;
  bool operator==(const Version&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly (no leading "v", no blanks, no leading
// zeros in numbers or numeric pre-release identifiers).
std::optional<Version> parse_version(std::string_view text);

// The text without its leading "v" characters (every one of them).
std::string_view strip_v(std::string_view text);

// Precedence: major, minor, patch; a pre-release ranks below the release; identifiers left to
// right, numeric ones by value and below alphanumeric ones, which compare as ASCII text; a
// shorter list of equal identifiers ranks lower. When all that is equal, build metadata decides
// in the same manner, and no build metadata ranks lowest.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace zelk::updater
