// The notify command's work: text cleaning, the rate limiter, the notification with its target
// path, and what a click on one does.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notifications.h"
#include "platform/result.h"
#include "src/notify/limiter.h"

namespace zelk {
class App;

// The notify command's arguments as the page sent them.
struct NotifyArgs {
  std::string title;
  std::string body;
  std::optional<std::string> url;
  std::optional<std::string> tag;
};

}  // namespace zelk

namespace zelk::notify {

inline constexpr Limiter::Clock::duration kBurstWindow = std::chrono::seconds(10);
inline constexpr std::size_t kBurstLimit = 6;
inline constexpr Limiter::Clock::duration kRepeatedTagWindow = std::chrono::seconds(3);
inline constexpr std::size_t kMaxTitle = 60;
inline constexpr std::size_t kMaxBody = 200;
inline constexpr std::size_t kMaxTag = 80;
inline constexpr std::string_view kDefaultTarget = "/notifications";
// The extra-data member that carries the target path.
inline constexpr std::string_view kTargetMember = "url";

// Trimmed of White_Space, without control characters other than the line feed, and at most
// `limit` Unicode scalar values long. Bytes that are not UTF-8 count as U+FFFD each.
std::string clean_text(std::string_view text, std::size_t limit);

// Lets a notification with the (cleaned) `tag` through or not, at `now`; a notification let
// through takes its slot. An empty tag is no tag.
bool admit(Limiter& limiter, const std::string& tag, Limiter::Clock::time_point now);

// The path a notification leads to.
std::string notification_target(const std::optional<std::string>& url);

// The work behind the page command, once the caller has passed its origin check. `done` gets
// the answer: at once when nothing is to be shown, otherwise when the facility has answered
// (an error is its own description). The limiter has decided before notify returns.
void notify(Limiter& limiter, platform::Notifications& notifications, const NotifyArgs& args,
            platform::Notifications::Done done);

// A clock that moves on by a burst window at every reading, so that every notification passes
// the burst limit and no two share a tag's window: for a benchmark build only.
std::function<Limiter::Clock::time_point()> skipping_clock();

// The listener for actions on the program's notifications; may be called on any thread.
void on_notification_action(App& app, const platform::NotificationAction& report);

}  // namespace zelk::notify
