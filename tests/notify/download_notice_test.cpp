// A finished download's notification, and the folder its click opens.
#include "src/notify/download_notice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/notify/notify.h"
#include "src/program/program_state.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::notify {
namespace {

// Follows a finished download from its path to the folder that a click opens.
// download_notification turns the path and the way the download ended into texts, and stores the
// folder's address from the path as JSON text in the notification's extra data. The click tests
// pass that same extra data to on_notification_action, which queues the opening on the fake shell,
// and drain then runs it. Nothing but the extra data carries the folder from the notification to
// the click.
TEST(FolderUri, TheFolderOfAPathAsAFileAddress) {
  struct Case {
    const char* path;
    std::optional<std::string> uri;
  };
  // The part before the last separator is kept and escaped: #, ? and % would otherwise change the
  // address's meaning, and each Korean letter becomes three escaped bytes. Separators at the
  // folder's end are dropped while doubled ones inside stay, and the root keeps its single slash.
  // A drive path gets a leading slash and forward slashes. A bare name has no folder, hence no
  // address.
  const std::vector<Case> cases = {
      {"/home/user/Downloads/report.pdf", "file:///home/user/Downloads"},
      {"/home/user/다운로드/회의록 3월.docx", "file:///home/user/%EB%8B%A4%EC%9A%B4%EB%A1%9C%EB%93%9C"},
      {"/tmp/a#b?c%d/x", "file:///tmp/a%23b%3Fc%25d"},
      {"/x.txt", "file:///"},
      {"/home//user//x", "file:///home//user"},
      {"C:\\Users\\kim\\Downloads\\x.zip", "file:///C:/Users/kim/Downloads"},
      {"x.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_uri(c.path), c.uri) << c.path;
}

TEST(DownloadNotification, SavedAndFailedAreToldStoppedOnesAreNot) {
  const std::string saved_title(texts::kDownloadSavedTitle);
  const std::string failed_title(texts::kDownloadFailedTitle);
  struct Case {
    std::string path;
    platform::DownloadEnd end;
    std::optional<std::string> title;
    std::string body;
    // JSON text, not the bare address: a quoted string for a saved file, the word null for a
    // failed one.
    std::string folder_member;
  };
  // Only the escape and bell characters are removed from the typed name, so the printable [31m
  // after the escape stays. A cancelled download or an empty path gives no notification.
  const std::vector<Case> cases = {
      {"/home/u/Downloads/report.pdf", platform::DownloadEnd::Saved, saved_title, "report.pdf 파일을 받았어요",
       "\"file:///home/u/Downloads\""},
      {"/home/u/Downloads/report.pdf", platform::DownloadEnd::Failed, failed_title,
       "report.pdf 파일을 받지 못했어요", "null"},
      // A name the user typed in the save dialog is shown without its control characters.
      {"/d/a\x1b[31mb\x07.txt", platform::DownloadEnd::Saved, saved_title, "a[31mb.txt 파일을 받았어요",
       "\"file:///d\""},
      {"C:\\Users\\kim\\x.zip", platform::DownloadEnd::Saved, saved_title, "x.zip 파일을 받았어요",
       "\"file:///C:/Users/kim\""},
      {"/home/u/Downloads/report.pdf", platform::DownloadEnd::Cancelled, std::nullopt, "", ""},
      {"", platform::DownloadEnd::Saved, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto notification = download_notification({.path = c.path, .end = c.end});
    // Asserted before the notification is used, because both sides are read below only when they
    // hold a value.
    ASSERT_EQ(notification.has_value(), c.title.has_value()) << c.path;
    if (!notification) continue;
    EXPECT_EQ(notification->title, *c.title);
    EXPECT_EQ(notification->body, c.body);
    // The whole map is compared, so a download's notification carries no url member. A failed
    // download still has the folder member, and its null makes the click do nothing instead of
    // opening the notifications page.
    EXPECT_EQ(notification->extra,
              (std::map<std::string, std::string>{{std::string(kDownloadFolderMember), c.folder_member}}));
  }
}

class DownloadClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.app_url = "https://app.zelk.test";
    settings.main_label = "main";
    platform::WindowConfig config;
    config.label = "main";
    config.url = "https://app.zelk.test/";
    ASSERT_TRUE(fake.windows->create(config, {}));
    // The window starts hidden with no recorded calls, so what a test finds afterwards was caused
    // by the click.
    window().visible = false;
    window().calls.clear();
  }
  fakes::FakeWindow& window() { return *fake.windows->main(); }
  // A click on the notification the program showed for `download`, as the desktop reports it.
  void click(const platform::FinishedDownload& download) {
    auto notification = download_notification(download);
    ASSERT_TRUE(notification);
    on_notification_action(app, {.action = "tap", .extra = notification->extra});
    // Read between the action and the drain: a folder opened inside the listener would already be
    // counted here.
    opened_before_main = fake.opener->opened.size();
    fake.shell->drain();
  }

  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  std::size_t opened_before_main = 0;
};

TEST_F(DownloadClickTest, ASavedFilesClickOpensItsFolderFromTheMainThreadAndLeavesThePage) {
  click({"/home/u/Downloads/report.pdf", platform::DownloadEnd::Saved});
  EXPECT_EQ(opened_before_main, 0u) << "handed to the main thread, not run inside the listener";
  EXPECT_EQ(fake.opener->opened, (std::vector<std::string>{"file:///home/u/Downloads"}));
  EXPECT_TRUE(window().scripts.empty()) << "the page's notifications view is not opened";
}

TEST_F(DownloadClickTest, AFailedDownloadsClickOpensNothing) {
  click({"/home/u/Downloads/report.pdf", platform::DownloadEnd::Failed});
  EXPECT_TRUE(fake.opener->opened.empty());
  EXPECT_TRUE(window().scripts.empty());
  // A click that has nothing to open does not bring the window forward either.
  EXPECT_FALSE(window().visible);
}

}  // namespace
}  // namespace zelk::notify
