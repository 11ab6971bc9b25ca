// A download's notification: the file's name in the text, the folder's address in its data.
#include "src/notify/download_notice.h"

#include "src/app/texts.h"
#include "src/notify/notify.h"
#include "src/page/page_events.h"

namespace zelk::notify {

namespace {

// Room for the longest name a file system takes, in characters.
constexpr std::size_t kMaxName = 255;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool kept_in_uri(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

std::optional<std::string> folder_uri(std::string_view path) {
  std::size_t last = path.size();
  while (last > 0 && !is_separator(path[last - 1])) --last;
  if (last == 0) return std::nullopt;
  std::string_view folder = path.substr(0, last);
  // The root keeps its one separator; any other folder loses the trailing ones.
  while (folder.size() > 1 && is_separator(folder.back())) folder.remove_suffix(1);
  std::string uri = "file://";
  if (!is_separator(folder.front())) uri.push_back('/');  // a drive letter: file:///C:/...
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      uri.push_back('/');
    } else if (kept_in_uri(byte)) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return uri;
}

std::optional<platform::Notification> download_notification(const platform::FinishedDownload& download) {
  if (download.end == platform::DownloadEnd::Cancelled || download.path.empty()) return std::nullopt;
  std::string_view name = download.path;
  if (auto last = name.find_last_of("/\\"); last != std::string_view::npos) name.remove_prefix(last + 1);
  std::string shown = clean_text(name, kMaxName);
  if (shown.empty()) shown = texts::kDownloadFallbackName;

  const bool saved = download.end == platform::DownloadEnd::Saved;
  platform::Notification notification{
      .title = std::string(saved ? texts::kDownloadSavedTitle : texts::kDownloadFailedTitle),
      .body = shown + std::string(saved ? texts::kDownloadSavedAfterName : texts::kDownloadFailedAfterName),
      .extra = {},
  };
  auto folder = saved ? folder_uri(download.path) : std::nullopt;
  notification.extra[std::string(kDownloadFolderMember)] = folder ? json_string_literal(*folder) : "null";
  return notification;
}

}  // namespace zelk::notify
