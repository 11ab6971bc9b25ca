// The find bar's setup and its count of matches: the texts the window's find bar shows.
#pragma once

#include <string>

#include "platform/main_window.h"

namespace zelk {

// The most matches the find bar counts one by one.
inline constexpr unsigned kFindMatchLimit = 1000;

platform::FindBarSetup find_bar_setup();

// "3개 찾음"; more than the limit is "1000개 넘게 찾음"; none is "결과 없음".
std::string find_matches_text(unsigned matches);

}  // namespace zelk
