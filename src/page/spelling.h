// The languages the page's spell checker uses.
#pragma once

#include <string>
#include <vector>

namespace zelk {

// From the user's locale names, most wanted first (as the system lists them, e.g. "ko_KR.UTF-8",
// "ko_KR", "ko", "C"): each language once, encoding and modifier cut off, a bare language left
// out when a regional form of it is listed, "C" and "POSIX" left out. English ("en_US") is
// added when no English is listed: chats mix it into every language. Languages without an
// installed dictionary are skipped by the engine.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace zelk
