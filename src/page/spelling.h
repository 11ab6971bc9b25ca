// The languages the page's spell checker uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// From the user's locale names, most wanted first (as the system lists them, e.g. "ko_KR.UTF-8",
// "ko_KR", "ko", "C"): each language once, encoding and modifier cut off, a bare language left
// out when a regional form of it is listed, "C" and "POSIX" left out. English ("en_US") is
// added when no English is listed, chats mixing it into every language, but not beside Korean:
// the Korean dictionary takes every word in Latin letters, so English beside it would never mark
// a misspelling and would only offer single letters for every Korean word. Languages without an
// installed dictionary are skipped by the engine.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

// A suggestion is worth offering unless it is a lone Latin letter: a dictionary answers a word
// of another script with the alphabet.
bool spelling_suggestion_useful(std::string_view suggestion);

}  // namespace zelk
