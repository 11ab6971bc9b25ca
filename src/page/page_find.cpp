// The find bar's texts and its count of matches.
#include "src/page/page_find.h"

#include "src/app/texts.h"

namespace zelk {

// Supplies the find bar's texts and words its match count. Both functions use the same limit, so
// the count shown agrees with the one given to the bar.
platform::FindBarSetup find_bar_setup() {
  return {.placeholder = std::string(texts::kFindPlaceholder),
          .previous = std::string(texts::kFindPrevious),
          .next = std::string(texts::kFindNext),
          .close = std::string(texts::kFindClose),
          .not_found = std::string(texts::kFindNotFound),
          .match_limit = kFindMatchLimit};
}

std::string find_matches_text(unsigned matches) {
  if (matches == 0) return std::string(texts::kFindNotFound);
  // A count equal to the limit is still shown as exact; one more switches to this wording.
  if (matches > kFindMatchLimit) return std::to_string(kFindMatchLimit) + std::string(texts::kFindManyMatchesAfter);
  return std::to_string(matches) + std::string(texts::kFindMatchesAfter);
}

}  // namespace zelk
