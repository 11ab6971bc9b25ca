// Manifest validation.
#include "src/updater/manifest.h"

#include "src/base/url.h"

namespace zelk::updater {

namespace {

using nlohmann::json;

platform::Result<PackageRef> package_ref(const json& object, const std::string& where) {
  if (!object.is_object()) return platform::fail(where + " is not an object");
  auto url = object.find("url");
  auto signature = object.find("signature");
  if (url == object.end() || !url->is_string()) return platform::fail(where + " has no url");
  if (signature == object.end() || !signature->is_string()) return platform::fail(where + " has no signature");
  const std::string text = url->get<std::string>();
  auto parsed = parse_url(text);
  if (!parsed || !parsed->host) return platform::fail(where + " has a url that is not absolute");
  return PackageRef{text, signature->get<std::string>()};
}

bool digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    const std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i >= s.size()) return false;
  if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  int offset_hour, offset_minute;
  return i + 6 == s.size() && digits(s, i + 1, 2, offset_hour) && s[i + 3] == ':' &&
         digits(s, i + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

platform::Result<Manifest> parse_manifest(std::string_view body) {
  json raw = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (raw.is_discarded()) return platform::fail("the answer is not JSON");
  if (!raw.is_object()) return platform::fail("the manifest is not an object");

  // A member holding null counts as absent, as for any optional member.
  auto member = [&raw](const char* name) -> const json* {
    auto it = raw.find(name);
    return it == raw.end() || it->is_null() ? nullptr : &*it;
  };

  const json* version = member("version");
  const json* name = member("name");
  if (version && name) return platform::fail("the manifest has both version and name");
  const json* given = version ? version : name;
  if (!given) return platform::fail("the manifest has no version");
  if (!given->is_string()) return platform::fail("the manifest's version is not a string");
  auto parsed = parse_version(strip_v(given->get_ref<const std::string&>()));
  if (!parsed) return platform::fail("the manifest's version is not a semantic version");

  Manifest m;
  m.version = std::move(*parsed);
  if (const json* notes = member("notes")) {
    if (!notes->is_string()) return platform::fail("the manifest's notes are not text");
    m.notes = notes->get<std::string>();
  }
  if (const json* date = member("pub_date")) {
    if (!date->is_string() || !is_rfc3339(date->get_ref<const std::string&>()))
      return platform::fail("the manifest's pub_date is not an RFC 3339 time");
    m.pub_date = date->get<std::string>();
  }
  if (const json* platforms = member("platforms")) {
    if (!platforms->is_object()) return platform::fail("the manifest's platforms are not an object");
    std::map<std::string, PackageRef> entries;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      ZELK_TRY_ASSIGN(auto ref, package_ref(it.value(), "platform " + it.key()));
      entries.emplace(it.key(), std::move(ref));
    }
    m.platforms = std::move(entries);
  } else {
    ZELK_TRY_ASSIGN(m.package, package_ref(raw, "the manifest"));
  }
  m.raw = std::move(raw);
  return m;
}

bool is_mandatory(const json& raw) {
  if (!raw.is_object()) return false;
  auto it = raw.find("mandatory");
  return it != raw.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view bundle_type) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (!bundle_type.empty()) keys.push_back(base + "-" + std::string(bundle_type));
  keys.push_back(base);
  return keys;
}

platform::Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& keys) {
  if (!manifest.platforms) return *manifest.package;
  for (const auto& key : keys)
    if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  return platform::fail("the release has no package for this platform");
}

}  // namespace zelk::updater
