// Semantic versions: parse, print, compare.
#include "src/updater/version.h"

#include <charconv>

namespace zelk::updater {

namespace {

// Turns version text into a Version and back, and orders two versions. parse_version peels the
// text from its right end: build metadata, then pre-release, then the three dotted numbers, and
// one bad piece makes the whole result empty. compare_versions goes through the fields from the
// heaviest to the lightest and leaves both identifier lists to compare_lists. Nothing here keeps
// state, and a Version owns copies of its identifiers, so the parsed text need not outlive the
// call.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}
bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// from_chars alone would read "01" as 1, hence the check before it. A value past 64 bits, such as
// 18446744073709551616, gives nothing rather than a wrapped number.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits at the dots and lets an empty part fail, so "a..b" gives nothing. With the flag set,
// "rc.01" is refused while "rc.0" and "rc.0a" pass, since "0a" is not a number.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!identifier_chars(part)) return std::nullopt;
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    // After a trailing dot, start equals the length; substr then gives an empty part instead of
    // throwing, and the next round refuses it.
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Numeric identifiers compare by value: without leading zeros (build metadata may have
    // them) a longer text is a larger number.
    const std::string_view at = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    // For zeros only, min turns npos into the length, so "0" and "00" both become empty and
    // compare equal.
    const std::string_view bt = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (at.size() != bt.size()) return at.size() <=> bt.size();
    return at.compare(bt) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view rest = text;
  // The "+" is cut off first because build metadata may itself contain "-": "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), /*numeric_without_leading_zero=*/false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), /*numeric_without_leading_zero=*/true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  const auto dot1 = rest.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const auto dot2 = rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  auto major = number(rest.substr(0, dot1));
  auto minor = number(rest.substr(dot1 + 1, dot2 - dot1 - 1));
  auto patch = number(rest.substr(dot2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string_view strip_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

// Can call two versions equal that operator== tells apart: "1.0.0+1" and "1.0.0+01" differ only in
// a leading zero.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(a.build, b.build);
}

}  // namespace zelk::updater
