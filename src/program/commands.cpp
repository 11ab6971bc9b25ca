// The page commands: the table that names each one with its decoder, its thread and its work;
// decoding of the argument object, the caller origin check every command runs, and the dispatch
// that puts each command on its thread.
#include "src/program/commands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/hotkeys/voice_hotkeys.h"
#include "src/app/app.h"
#include "src/page/navigation.h"
#include "src/page/permissions.h"
#include "src/app/settings.h"
#include "src/base/url.h"
#include "src/updater/updater.h"
#include "src/notify/badge.h"
#include "src/notify/notify.h"

namespace zelk {

namespace {

// One top-level member of the argument object, kept as the reader saw it. Numbers keep their
// written form so that 3.0 and 1e2 are told apart from integers, and so that errors can quote
// them.
struct Member {
  enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Object, Array };
  Kind kind = Kind::Null;
  std::string text;  // the string's value, or the number as written
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
};

using Members = std::map<std::string, Member, std::less<>>;

// Reads only the first level of the argument object. Nested values are skipped; a duplicate
// member keeps its last value, as the DOM reader does.
class MemberReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  Members members;
  bool root_is_object = false;

  bool null() override { return value(Member{}); }
  bool boolean(bool v) override {
    return value(member(Member::Kind::Boolean, v ? "true" : "false"));
  }
  bool number_integer(number_integer_t v) override {
    Member m = member(Member::Kind::Signed, std::to_string(v));
    m.signed_value = v;
    return value(std::move(m));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Member m = member(Member::Kind::Unsigned, std::to_string(v));
    m.unsigned_value = v;
    return value(std::move(m));
  }
  bool number_float(number_float_t, const string_t& written) override {
    return value(member(Member::Kind::Float, written));
  }
  bool string(string_t& v) override { return value(member(Member::Kind::String, std::move(v))); }
  bool binary(binary_t&) override { return value(member(Member::Kind::Array)); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) root_is_object = true;
    if (depth_ == 1) record(member(Member::Kind::Object));
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) record(member(Member::Kind::Array));
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  static Member member(Member::Kind kind, std::string text = {}) {
    Member m;
    m.kind = kind;
    m.text = std::move(text);
    return m;
  }
  bool value(Member m) {
    if (depth_ == 1) record(std::move(m));
    return true;
  }
  void record(Member m) {
    if (root_is_object) members.insert_or_assign(key_, std::move(m));
  }

  int depth_ = 0;
  std::string key_;
};

// The members of the argument object; none when the text is not a JSON object.
Members read_members(const std::string& args_json) {
  MemberReader reader;
  const bool parsed = nlohmann::json::sax_parse(args_json, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !reader.root_is_object) return {};
  return std::move(reader.members);
}

// How a value that does not fit is described in an argument error.
std::string describe(const Member& m) {
  switch (m.kind) {
    case Member::Kind::Null:
      return "null";
    case Member::Kind::Boolean:
      return "boolean `" + m.text + "`";
    case Member::Kind::Signed:
    case Member::Kind::Unsigned:
      return "integer `" + m.text + "`";
    case Member::Kind::Float:
      return "floating point `" + m.text + "`";
    case Member::Kind::String:
      return "string " + nlohmann::json(m.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Member::Kind::Object:
      return "map";
    case Member::Kind::Array:
      return "sequence";
  }
  return "value";
}

class Decoder {
 public:
  Decoder(std::string_view command, const std::string& args_json)
      : command_(command), members_(read_members(args_json)) {}

  platform::Result<std::string> required_text(std::string_view key) const {
    auto it = members_.find(key);
    if (it == members_.end()) return missing(key);
    if (it->second.kind != Member::Kind::String) return mismatch(key, "invalid type: " + describe(it->second) + ", expected a string");
    return it->second.text;
  }

  platform::Result<std::optional<std::string>> optional_text(std::string_view key) const {
    auto it = members_.find(key);
    if (it == members_.end() || it->second.kind == Member::Kind::Null) return std::optional<std::string>();
    if (it->second.kind != Member::Kind::String) return mismatch(key, "invalid type: " + describe(it->second) + ", expected a string");
    return std::optional<std::string>(it->second.text);
  }

  platform::Result<std::int64_t> required_i64(std::string_view key) const {
    auto it = members_.find(key);
    if (it == members_.end()) return missing(key);
    const Member& m = it->second;
    if (m.kind == Member::Kind::Signed) return m.signed_value;
    if (m.kind == Member::Kind::Unsigned) {
      if (m.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(m.unsigned_value);
      return mismatch(key, "invalid value: " + describe(m) + ", expected i64");
    }
    return mismatch(key, "invalid type: " + describe(m) + ", expected i64");
  }

 private:
  std::unexpected<platform::Error> missing(std::string_view key) const {
    return platform::fail(platform::ErrorKind::InvalidArgument,
                          "command " + std::string(command_) + " missing required key " + std::string(key));
  }
  std::unexpected<platform::Error> mismatch(std::string_view key, const std::string& reason) const {
    return platform::fail(platform::ErrorKind::InvalidArgument,
                          "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason);
  }

  std::string_view command_;
  Members members_;
};

// The work of each command, reached only after decoding and the origin check have passed.

using Reply = std::function<void(platform::Result<std::string>)>;

// Answers when the desktop has; the main thread goes on meanwhile.
void run_notify(App& app, const NotifyArgs& args, Reply reply) {
  notify::notify(app.limiter(), *app.platform().notifications, args,
                 [reply = std::move(reply)](platform::Status shown) {
                   if (!shown) return reply(std::unexpected(shown.error()));
                   reply(std::string("null"));
                 });
}

platform::Result<std::string> run_set_badge(App& app, const SetBadgeArgs& args) {
  notify::set_badge(app, args.count);
  return std::string("null");
}

// check_update takes no arguments.
struct NoArgs {};

platform::Result<std::string> run_check_update(App& app, const NoArgs&) {
  return std::string(updater::start_manual_check(app) ? "\"started\"" : "\"busy\"");
}

platform::Result<std::string> run_voice_hotkeys(App& app, const VoiceHotkeysArgs& args) {
  return hotkeys::voice_hotkeys(app, args.ptt, args.mute).to_json();
}

// The decoding of each command's arguments, in the command's order of members: the first that
// does not fit decides the error.

platform::Result<NotifyArgs> notify_args(const Decoder& d) {
  NotifyArgs args;
  ZELK_TRY_ASSIGN(args.title, d.required_text("title"));
  ZELK_TRY_ASSIGN(args.body, d.required_text("body"));
  ZELK_TRY_ASSIGN(args.url, d.optional_text("url"));
  ZELK_TRY_ASSIGN(args.tag, d.optional_text("tag"));
  return args;
}

platform::Result<SetBadgeArgs> set_badge_args(const Decoder& d) {
  ZELK_TRY_ASSIGN(auto count, d.required_i64("count"));
  return SetBadgeArgs{.count = count};
}

// Whatever the page sent is taken.
platform::Result<NoArgs> no_args(const Decoder&) { return NoArgs{}; }

platform::Result<VoiceHotkeysArgs> voice_hotkeys_args(const Decoder& d) {
  VoiceHotkeysArgs args;
  ZELK_TRY_ASSIGN(args.ptt, d.optional_text("ptt"));
  ZELK_TRY_ASSIGN(args.mute, d.optional_text("mute"));
  return args;
}

// The thread a command runs on, each with the shape of work it takes.

// On the main thread, answering at once.
template <typename A>
struct OnMain {
  using Args = A;
  platform::Result<std::string> (*work)(App&, const Args&);
};

// On the main thread, answering later through the reply; the main thread goes on meanwhile.
template <typename A>
struct OnMainAnsweringLater {
  using Args = A;
  void (*work)(App&, const Args&, Reply);
};

// On a task thread: for work that waits on the main thread.
template <typename A>
struct OnTask {
  using Args = A;
  platform::Result<std::string> (*work)(App&, const Args&);
};

template <typename Runs>
struct Command {
  using Args = typename Runs::Args;
  std::string_view name;
  platform::Result<Args> (*decode)(const Decoder&);
  Runs runs;
};

// Every command the page may call; the permission layer grants these names and no others.
constexpr std::tuple kCommands{
    Command<OnMainAnsweringLater<NotifyArgs>>{"notify", notify_args, {run_notify}},
    Command<OnMain<SetBadgeArgs>>{"set_badge", set_badge_args, {run_set_badge}},
    Command<OnMain<NoArgs>>{"check_update", no_args, {run_check_update}},
    Command<OnTask<VoiceHotkeysArgs>>{"voice_hotkeys", voice_hotkeys_args, {run_voice_hotkeys}},
};

using Commands = std::remove_const_t<decltype(kCommands)>;
constexpr std::size_t kCommandCount = std::tuple_size_v<Commands>;

constexpr std::array<std::string_view, kCommandCount> kCommandNames =
    std::apply([](const auto&... command) { return std::array<std::string_view, kCommandCount>{command.name...}; },
               kCommands);

template <typename Runs>
platform::Result<typename Runs::Args> decode(const Command<Runs>& command, const std::string& args_json) {
  return command.decode(Decoder(command.name, args_json));
}

// The table's command that takes `Args` (each takes its own type).
template <typename Args, std::size_t I = 0>
constexpr const auto& command_taking() {
  if constexpr (std::is_same_v<typename std::tuple_element_t<I, Commands>::Args, Args>)
    return std::get<I>(kCommands);
  else
    return command_taking<Args, I + 1>();
}

std::optional<std::string> page_url_of(App& app, const std::string& window_label) {
  platform::Window* window = app.platform().windows->find(window_label);
  if (!window) return std::nullopt;
  return window->current_url();
}

// Decode, check the caller, work, on the thread the command names.
template <typename Runs>
void run(App& app, const Command<Runs>& command, const std::string& window_label,
         const std::optional<std::string>& page_url, platform::CommandCall call) {
  if constexpr (std::is_same_v<Runs, OnTask<typename Runs::Args>>) {
    // The runner is stopped and joined before the App's state goes away, so the task may hold
    // the App. Once the runner is stopping the main loop is winding down: the page's address
    // cannot be had then, so the check fails and nothing more is asked of the main thread. The
    // task fetches the address itself: a page that has left the app origin since it called is
    // refused.
    app.tasks().spawn([&app, &command, window_label, call = std::move(call)] {
      auto args = decode(command, call.args_json);
      if (!args) return call.reply(std::unexpected(args.error()));

      std::optional<std::string> task_page_url;
      if (!app.tasks().stopping())
        app.platform().shell->run_on_main([&] { task_page_url = page_url_of(app, window_label); });
      if (app.tasks().stopping()) task_page_url.reset();
      if (auto allowed = check_caller_origin(task_page_url, app.settings()); !allowed)
        return call.reply(std::unexpected(allowed.error()));

      call.reply(command.runs.work(app, *args));
    });
  } else {
    auto args = decode(command, call.args_json);
    if (!args) return call.reply(std::unexpected(args.error()));
    if (auto allowed = check_caller_origin(page_url, app.settings()); !allowed)
      return call.reply(std::unexpected(allowed.error()));
    if constexpr (std::is_same_v<Runs, OnMainAnsweringLater<typename Runs::Args>>)
      command.runs.work(app, *args, std::move(call.reply));
    else
      call.reply(command.runs.work(app, *args));
  }
}

// Runs the command at `index` in the table.
template <std::size_t... I>
void run_at(std::size_t index, App& app, const std::string& window_label, const std::optional<std::string>& page_url,
            platform::CommandCall& call, std::index_sequence<I...>) {
  ((index == I ? run(app, std::get<I>(kCommands), window_label, page_url, std::move(call)) : void()), ...);
}

}  // namespace

platform::Result<NotifyArgs> decode_notify(const std::string& args_json) {
  return decode(command_taking<NotifyArgs>(), args_json);
}

platform::Result<SetBadgeArgs> decode_set_badge(const std::string& args_json) {
  return decode(command_taking<SetBadgeArgs>(), args_json);
}

platform::Status decode_check_update(const std::string& args_json) {
  ZELK_TRY(decode(command_taking<NoArgs>(), args_json));
  return platform::ok();
}

platform::Result<VoiceHotkeysArgs> decode_voice_hotkeys(const std::string& args_json) {
  return decode(command_taking<VoiceHotkeysArgs>(), args_json);
}

platform::Status check_caller_origin(const std::optional<std::string>& page_url, const Settings& settings) {
  auto refuse = [] { return platform::fail(platform::ErrorKind::NotAllowed, std::string(kNotAllowed)); };
  if (!page_url) return refuse();
  auto url = parse_url(*page_url);
  if (!url || !is_app_origin(*url, settings)) return refuse();
  return platform::ok();
}

void dispatch_command(App& app, const std::string& window_label, platform::CommandCall call) {
  const std::optional<std::string> page_url = call.source_url ? call.source_url : page_url_of(app, window_label);
  auto permitted = check_command_permission(kCommandNames, call.name, window_label, page_url, app.settings());
  if (!permitted) return call.reply(std::unexpected(permitted.error()));
  run_at(*permitted, app, window_label, page_url, call, std::make_index_sequence<kCommandCount>());
}

}  // namespace zelk
