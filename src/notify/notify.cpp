// The notify command: cleaning, the rate limiter's steps in their fixed order, the notification
// with its target, and the click that opens the target in the page.
#include "src/notify/notify.h"

#include <atomic>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/app/app.h"
#include "src/notify/download_notice.h"
#include "src/page/page_events.h"
#include "src/app/texts.h"
#include "platform/common/utf8.h"

namespace zelk::notify {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The line feed (0x0A) is the one C0 control that survives; DEL and the C1 range 0x80 to 0x9F go
// too.
bool dropped(char32_t c) { return (c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// The limit counts the scalar values kept, not bytes, and dropped controls use none of it.
// Trimming comes first, so surrounding white space uses none either.
std::string clean_text(std::string_view text, std::size_t limit) {
  std::string_view rest = utf8::trim_white_space(text);
  std::string out;
  out.reserve(rest.size());
  std::size_t kept = 0;
  while (!rest.empty() && kept < limit) {
    char32_t c = kReplacement;
    if (auto decoded = utf8::decode_front(rest)) {
      c = decoded->value;
      rest.remove_prefix(decoded->length);
    } else {
      // Stepping over a single byte keeps the loop moving on malformed input; two bad bytes in a
      // row give two U+FFFD, each counted towards the limit.
      rest.remove_prefix(1);
    }
    if (dropped(c)) continue;
    utf8::append(out, c);
    ++kept;
  }
  return out;
}

// Expired entries go first, then the burst limit and the tag are checked, and only an admitted
// notification is recorded. A refused one therefore never prolongs a window: with six admitted at
// 0 to 5 s, a seventh at 9 s is refused, but one at 10 s passes because the first is then exactly
// 10 s old.
bool admit(Limiter& limiter, const std::string& tag, Limiter::Clock::time_point now) {
  std::lock_guard lock(limiter.mutex);
  while (!limiter.recent.empty() && now - limiter.recent.front() >= kBurstWindow) limiter.recent.pop_front();
  while (!limiter.recent_tags.empty() && now - limiter.recent_tags.front().second >= kRepeatedTagWindow)
    limiter.recent_tags.pop_front();

  if (limiter.recent.size() >= kBurstLimit) return false;
  if (!tag.empty()) {
    for (const auto& [seen, at] : limiter.recent_tags)
      if (seen == tag) return false;
  }
  limiter.recent.push_back(now);
  if (!tag.empty()) limiter.recent_tags.emplace_back(tag, now);
  return true;
}

std::string notification_target(const std::optional<std::string>& url) {
  if (url) {
    if (auto path = sanitize_app_path(*url)) return *path;
  }
  return std::string(kDefaultTarget);
}

void notify(Limiter& limiter, platform::Notifications& notifications, const NotifyArgs& args,
            platform::Notifications::Done done) {
  std::string body = clean_text(args.body, kMaxBody);
  // An empty body is answered as success before admit runs, so it takes no slot.
  if (body.empty()) return done(platform::ok());
  const std::string tag = clean_text(args.tag.value_or(""), kMaxTag);
  if (!admit(limiter, tag, limiter.now())) return done(platform::ok());

  std::string title = clean_text(args.title, kMaxTitle);
  if (title.empty()) title = texts::kNotificationFallbackTitle;
  platform::Notification notification{
      .title = std::move(title),
      .body = std::move(body),
      .extra = {{std::string(kTargetMember), json_string_literal(notification_target(args.url))}},
  };
  // The slot taken above stays taken whatever the facility answers, and however late.
  notifications.show(notification, std::move(done));
}

// The counter is shared by every copy of the returned function, so copies never repeat a reading.
// Readings fall 11 s apart (start + 11 s, start + 22 s), beyond both the 10 s burst window and the
// 3 s tag window.
std::function<Limiter::Clock::time_point()> skipping_clock() {
  auto readings = std::make_shared<std::atomic<Limiter::Clock::rep>>(0);
  const auto start = Limiter::Clock::now();
  return [readings, start] {
    const auto n = readings->fetch_add(1) + 1;
    return start + n * (kBurstWindow + std::chrono::seconds(1));
  };
}

void on_notification_action(App& app, const platform::NotificationAction& report) {
  if (report.action != "tap") return;
  std::string target(kDefaultTarget);
  if (report.extra) {
    // A download's notification opens the folder that holds the file, or nothing.
    if (auto member = report.extra->find(std::string(kDownloadFolderMember)); member != report.extra->end()) {
      // Malformed text yields a discarded value instead of an exception; like the null of a failed
      // download, it is not a string, so the click ends here without falling back to the page
      // target.
      const auto value = nlohmann::json::parse(member->second, nullptr, /*allow_exceptions=*/false);
      if (!value.is_string()) return;
      // The task holds the app by reference, so the app must outlive it; the folder is copied in
      // because the report may be gone by then.
      app.platform().shell->post_to_main(
          [&app, folder = value.get<std::string>()] { (void)app.platform().opener->open(folder); });
      return;
    }
    if (auto member = report.extra->find(std::string(kTargetMember)); member != report.extra->end()) {
      const auto value = nlohmann::json::parse(member->second, nullptr, /*allow_exceptions=*/false);
      if (value.is_string()) target = value.get<std::string>();
    }
  }
  // Nothing here touches the window: open_in_page runs on the main thread.
  app.platform().shell->post_to_main([&app, target = std::move(target)] { open_in_page(app, target); });
}

}  // namespace zelk::notify
