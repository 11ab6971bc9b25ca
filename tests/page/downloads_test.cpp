// The download policy: who may save a file, and the name it is offered under.
#include "src/page/downloads.h"

#include <gtest/gtest.h>

#include <string>

#include "src/app/settings.h"
#include "src/app/texts.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

TEST(DownloadName, KeepsOnlyAPlainFileName) {
  const std::string fallback(texts::kDownloadFallbackName);
  const std::string long_korean = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "가";  // 3 bytes each
    return text + ".txt";
  }();
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"회의록 3월.docx", "회의록 3월.docx"},
      {"../../evil-payload.desktop", "evil-payload.desktop"},
      {"/home/user/.bashrc", ".bashrc"},
      {"..\\..\\Startup\\run.bat", "run.bat"},
      {"dir/", fallback},
      {"..", fallback},
      {".", fallback},
      {"", fallback},
      {"  spaced name.txt  ", "spaced name.txt"},
      {std::string("a\0b\nc\x7f.txt", 10), "abc.txt"},
      {"\t\r\n", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("suggested \"" + c.suggested + "\"");
    EXPECT_EQ(clean_download_name(c.suggested), c.expected);
  }
  // A name too long for a file system is cut, never inside a character.
  const std::string cut = clean_download_name(long_korean);
  EXPECT_LE(cut.size(), 240u);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_EQ(cut, long_korean.substr(0, cut.size()));
}

TEST(DownloadPolicy, OnlyTheAppPageAndOnlyWhenTheUserAskedOrTheDialogAsks) {
  const Settings settings = production_settings();
  struct Case {
    const char* what;
    std::optional<std::string> page;
    std::optional<bool> gesture;  // nothing: the engine does not say
    bool from_frame;
    bool allowed;
  };
  const Case cases[] = {
      // The save dialog is then the user's word, on the app page only and never from a frame.
      {"unknown starter on the app page", "https://app.zelk.kr/chat/7", std::nullopt, false, true},
      {"unknown starter from a frame", "https://app.zelk.kr/chat/7", std::nullopt, true, false},
      {"unknown starter on a sign-in page", "https://accounts.google.com/signin", std::nullopt, false, false},
      {"unknown starter, no page on screen", std::nullopt, std::nullopt, false, false},
      {"clicked on the app page", "https://app.zelk.kr/chat/7", true, false, true},
      {"scripted on the app page", "https://app.zelk.kr/chat/7", false, false, false},
      {"from a frame on the app page", "https://app.zelk.kr/chat/7", true, true, false},
      {"clicked on a sign-in page", "https://accounts.google.com/signin", true, false, false},
      {"scripted on a sign-in page", "https://accounts.google.com/signin", false, false, false},
      {"clicked on an API page", "https://api.zelk.kr/v1/page", true, false, false},
      {"app host on another port", "https://app.zelk.kr:8443/", true, false, false},
      {"no page on screen", std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DownloadRequest request{.url = "https://api.zelk.kr/files/3", .suggested_name = "../x/notes.txt",
                                      .user_gesture = c.gesture, .from_frame = c.from_frame};
    const platform::DownloadDecision decision = decide_download(request, c.page, settings);
    EXPECT_EQ(decision.allowed, c.allowed);
    if (decision.allowed) {
      EXPECT_EQ(decision.dialog.file_name, "notes.txt");
      EXPECT_EQ(decision.dialog.title, texts::kSaveTitle);
      EXPECT_EQ(decision.dialog.replace_question, texts::kSaveReplaceQuestion);
    }
  }
}

}  // namespace
}  // namespace zelk
