#include "src/page/context_menu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zelk {
namespace {

using platform::MenuEntry;

// The history and loading entries go; every entry kept has a Korean label of its own, so that no
// English label of the engine's is left in a Korean menu.
TEST(ContextMenu, HistoryAndLoadingGoTheRestSpeakKorean) {
  for (MenuEntry gone : {MenuEntry::Back, MenuEntry::Forward, MenuEntry::Stop, MenuEntry::Reload})
    EXPECT_FALSE(context_menu_entry(gone).keep) << static_cast<int>(gone);

  std::set<std::string> labels;
  for (int i = static_cast<int>(MenuEntry::Undo); i < static_cast<int>(MenuEntry::Other); ++i) {
    const auto choice = context_menu_entry(static_cast<MenuEntry>(i));
    SCOPED_TRACE(i);
    EXPECT_TRUE(choice.keep);
    ASSERT_FALSE(choice.label.empty());
    EXPECT_TRUE(static_cast<unsigned char>(choice.label[0]) >= 0x80) << choice.label;  // Hangul, not ASCII
    EXPECT_TRUE(labels.insert(choice.label).second) << "two entries read the same: " << choice.label;
  }
  EXPECT_EQ(context_menu_entry(MenuEntry::Undo).label, "실행 취소");
  EXPECT_EQ(context_menu_entry(MenuEntry::Redo).label, "다시 실행");

  const auto other = context_menu_entry(MenuEntry::Other);
  EXPECT_TRUE(other.keep);
  EXPECT_TRUE(other.label.empty());
}

}  // namespace
}  // namespace zelk
