// The download policy and the name a download is offered under.
#include "src/page/downloads.h"

#include "src/page/navigation.h"
#include "src/app/settings.h"
#include "src/app/texts.h"
#include "src/base/url.h"

namespace zelk {

namespace {

// File systems take 255 bytes in a name; the rest is room for the dialog's own changes.
constexpr std::size_t kMaxNameBytes = 240;

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string clean_download_name(std::string_view suggested) {
  if (auto last = suggested.find_last_of("/\\"); last != std::string_view::npos) suggested.remove_prefix(last + 1);
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    name.push_back(c);
  }
  std::size_t start = 0;
  while (start < name.size() && is_space(name[start])) ++start;
  std::size_t end = name.size();
  while (end > start && is_space(name[end - 1])) --end;
  name = name.substr(start, end - start);
  if (name.size() > kMaxNameBytes) {
    std::size_t cut = kMaxNameBytes;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  if (name.empty() || name == "." || name == "..") return std::string(texts::kDownloadFallbackName);
  return name;
}

platform::DownloadDecision decide_download(const platform::DownloadRequest& request,
                                           const std::optional<std::string>& page_url, const Settings& settings) {
  platform::DownloadDecision decision;
  // Where the engine does not say who started it, the save dialog asks the user.
  if (request.user_gesture == false || request.from_frame || !page_url) return decision;
  auto page = parse_url(*page_url);
  if (!page || !is_app_origin(*page, settings)) return decision;
  decision.allowed = true;
  decision.dialog = {
      .title = std::string(texts::kSaveTitle),
      .file_name = clean_download_name(request.suggested_name),
      .save_label = std::string(texts::kSaveAccept),
      .cancel_label = std::string(texts::kSaveCancel),
      .replace_question = std::string(texts::kSaveReplaceQuestion),
      .replace_label = std::string(texts::kSaveReplace),
  };
  return decision;
}

}  // namespace zelk
