// The page's dialogs in the program's words, and window.close() from which page.
#include "src/page/page_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "src/app/settings.h"
#include "src/page/page_close.h"

namespace zelk {
namespace {

using platform::ScriptDialogKind;

TEST(PageDialogs, EachKindHasTheProgramsTitleAndKoreanButtonsAndThePagesText) {
  struct Case {
    ScriptDialogKind kind;
    bool visible;
    bool ask;
    std::string message, accept, cancel;
  } cases[] = {
      {ScriptDialogKind::Alert, true, true, "page says", "확인", ""},
      {ScriptDialogKind::Alert, false, true, "page says", "확인", ""},  // the page waits: shown even hidden
      {ScriptDialogKind::Confirm, true, true, "page says", "확인", "취소"},
      {ScriptDialogKind::Prompt, false, true, "page says", "확인", "취소"},
      {ScriptDialogKind::BeforeUnload, true, true,
       "이 페이지에서 나가시겠어요? 작성 중인 내용이 저장되지 않을 수 있어요.", "나가기", "머무르기"},
      // Hidden in the tray nobody sees the question: the page is left.
      {ScriptDialogKind::BeforeUnload, false, false,
       "이 페이지에서 나가시겠어요? 작성 중인 내용이 저장되지 않을 수 있어요.", "나가기", "머무르기"},
  };
  for (const auto& c : cases) {
    const auto answer = answer_script_dialog(
        {.kind = c.kind, .message = "page says", .default_text = "x", .window_visible = c.visible, .quitting = true});
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(answer.title, "ZELK");
    EXPECT_EQ(answer.ask, c.ask);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(answer.accept_label, c.accept);
    EXPECT_EQ(answer.cancel_label, c.cancel);
  }
}

TEST(PageClose, OnlyTheAppOriginClosesTheWindow) {
  Settings settings;
  settings.app_url = "https://app.example:8443";
  const struct {
    const char* url;
    bool closes;
  } cases[] = {
      {"https://app.example:8443/chat#1", true},
      {"https://app.example:8443", true},
      {"https://app.example/", false},       // another port
      {"http://app.example:8443/", false},   // another scheme
      {"https://evil.example:8443/", false},
      {"zelk://app/index.html", false},      // the program's own pages
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(page_close_closes_window(c.url, settings), c.closes) << c.url;

  // The script names the app origin as the page serialises it; without one it matches no page.
  EXPECT_NE(page_close_script(settings).find("(\"https://app.example:8443\", \"zelk-desktop-page-close\");"),
            std::string::npos);
  settings.app_url = "not an address";
  EXPECT_NE(page_close_script(settings).find("(\"\", \"zelk-desktop-page-close\");"), std::string::npos);
}

}  // namespace
}  // namespace zelk
