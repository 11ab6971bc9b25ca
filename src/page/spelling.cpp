// The spell checker's languages from the user's locale names.
#include "src/page/spelling.h"

#include <algorithm>

namespace zelk {

namespace {

// A code without an underscore comes back whole: "ko_KR" and "ko" both give "ko".
std::string language_part(const std::string& code) { return code.substr(0, code.find('_')); }

bool is_plain_code(const std::string& code) {
  if (code.empty() || code.size() > 16) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  });
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> codes;
  for (const auto& name : locale_names) {
    std::string code = name.substr(0, name.find_first_of(".@"));
    // An empty name, or one like ".UTF-8", leaves an empty code, which is_plain_code refuses.
    if (code == "C" || code == "POSIX" || !is_plain_code(code)) continue;
    // Compared after cutting, so "ko_KR.UTF-8" and "ko_KR" make one entry, at the place of the
    // first.
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  std::vector<std::string> out;
  for (const auto& code : codes) {
    const bool bare = code.find('_') == std::string::npos;
    // Needs the complete list, since the regional form may come later: "en", "en_GB" leaves only
    // "en_GB".
    if (bare && std::any_of(codes.begin(), codes.end(), [&](const std::string& other) {
          return other != code && language_part(other) == code;
        }))
      continue;
    out.push_back(code);
  }
  // Also true for an empty list, so with no usable locale the result is "en_US" alone.
  const bool english_helps = std::none_of(out.begin(), out.end(), [](const std::string& code) {
    const std::string language = language_part(code);
    return language == "en" || language == "ko";
  });
  if (english_helps) out.push_back("en_US");
  return out;
}

bool spelling_suggestion_useful(std::string_view suggestion) {
  std::size_t start = suggestion.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  const std::string_view word = suggestion.substr(start, suggestion.find_last_not_of(' ') - start + 1);
  // Size counts bytes: in UTF-8 a single Hangul syllable takes three and passes here.
  if (word.size() != 1) return true;
  const char c = word[0];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

}  // namespace zelk
