// The page commands: decoding of the argument object, the caller origin check every command
// runs, and the dispatch that puts each command on its thread. The work of each command sits
// behind one run_* function.
#include "src/program/commands.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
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
    return platform::fail("command " + std::string(command_) + " missing required key " + std::string(key));
  }
  std::unexpected<platform::Error> mismatch(std::string_view key, const std::string& reason) const {
    return platform::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                          "`: " + reason);
  }

  std::string_view command_;
  Members members_;
};

// The work of each command, reached only after decoding and the origin check have passed.

// Answers when the desktop has; the main thread goes on meanwhile.
void run_notify(App& app, const NotifyArgs& args, std::function<void(platform::Result<std::string>)> reply) {
  notify::notify(app.limiter(), *app.platform().notifications, args, [reply = std::move(reply)](platform::Status shown) {
    if (!shown) return reply(std::unexpected(shown.error()));
    reply(std::string("null"));
  });
}

platform::Result<std::string> run_set_badge(App& app, const SetBadgeArgs& args) {
  notify::set_badge(app, args.count);
  return std::string("null");
}

platform::Result<std::string> run_check_update(App& app) {
  return std::string(updater::start_manual_check(app) ? "\"started\"" : "\"busy\"");
}

// Runs on a task thread.
platform::Result<std::string> run_voice_hotkeys(App& app, const VoiceHotkeysArgs& args) {
  return hotkeys::voice_hotkeys(app, args.ptt, args.mute).to_json();
}

std::optional<std::string> page_url_of(App& app, const std::string& window_label) {
  platform::Window* window = app.platform().windows->find(window_label);
  if (!window) return std::nullopt;
  return window->current_url();
}

// Decode, check the caller, work: the steps every command on the main thread runs.
template <typename Decode, typename Work>
platform::Result<std::string> run_inline(App& app, const std::optional<std::string>& page_url,
                                         const std::string& args_json, Decode decode, Work work) {
  auto args = decode(args_json);
  if (!args) return std::unexpected(args.error());
  if (auto allowed = check_caller_origin(page_url, app.settings()); !allowed)
    return std::unexpected(allowed.error());
  return work(*args);
}

void dispatch_voice_hotkeys(App& app, const std::string& window_label, platform::CommandCall call) {
  // The runner is stopped and joined before the App's state goes away, so the task may hold the
  // App. Once the runner is stopping the main loop is winding down: the page's address cannot be
  // had then, so the check fails and nothing more is asked of the main thread.
  app.tasks().spawn([&app, window_label, call = std::move(call)] {
    auto args = decode_voice_hotkeys(call.args_json);
    if (!args) return call.reply(std::unexpected(args.error()));

    std::optional<std::string> page_url;
    if (!app.tasks().stopping())
      app.platform().shell->run_on_main([&] { page_url = page_url_of(app, window_label); });
    if (app.tasks().stopping()) page_url.reset();
    if (auto allowed = check_caller_origin(page_url, app.settings()); !allowed)
      return call.reply(std::unexpected(allowed.error()));

    call.reply(run_voice_hotkeys(app, *args));
  });
}

}  // namespace

platform::Result<NotifyArgs> decode_notify(const std::string& args_json) {
  Decoder d("notify", args_json);
  NotifyArgs args;
  auto title = d.required_text("title");
  if (!title) return std::unexpected(title.error());
  args.title = std::move(*title);
  auto body = d.required_text("body");
  if (!body) return std::unexpected(body.error());
  args.body = std::move(*body);
  auto url = d.optional_text("url");
  if (!url) return std::unexpected(url.error());
  args.url = std::move(*url);
  auto tag = d.optional_text("tag");
  if (!tag) return std::unexpected(tag.error());
  args.tag = std::move(*tag);
  return args;
}

platform::Result<SetBadgeArgs> decode_set_badge(const std::string& args_json) {
  Decoder d("set_badge", args_json);
  auto count = d.required_i64("count");
  if (!count) return std::unexpected(count.error());
  return SetBadgeArgs{.count = *count};
}

platform::Status decode_check_update(const std::string&) { return platform::ok(); }

platform::Result<VoiceHotkeysArgs> decode_voice_hotkeys(const std::string& args_json) {
  Decoder d("voice_hotkeys", args_json);
  VoiceHotkeysArgs args;
  auto ptt = d.optional_text("ptt");
  if (!ptt) return std::unexpected(ptt.error());
  args.ptt = std::move(*ptt);
  auto mute = d.optional_text("mute");
  if (!mute) return std::unexpected(mute.error());
  args.mute = std::move(*mute);
  return args;
}

platform::Status check_caller_origin(const std::optional<std::string>& page_url, const Settings& settings) {
  auto refuse = [] { return platform::fail(std::string(kNotAllowed)); };
  if (!page_url) return refuse();
  auto url = parse_url(*page_url);
  if (!url || !is_app_origin(*url, settings)) return refuse();
  return platform::ok();
}

void dispatch_command(App& app, const std::string& window_label, platform::CommandCall call) {
  const std::optional<std::string> page_url = call.source_url ? call.source_url : page_url_of(app, window_label);
  if (auto permitted = check_command_permission(call.name, window_label, page_url, app.settings()); !permitted)
    return call.reply(std::unexpected(permitted.error()));

  if (call.name == "notify") {
    auto args = decode_notify(call.args_json);
    if (!args) return call.reply(std::unexpected(args.error()));
    if (auto allowed = check_caller_origin(page_url, app.settings()); !allowed)
      return call.reply(std::unexpected(allowed.error()));
    return run_notify(app, *args, std::move(call.reply));
  }
  if (call.name == "set_badge") {
    return call.reply(run_inline(app, page_url, call.args_json, decode_set_badge,
                                 [&](const SetBadgeArgs& args) { return run_set_badge(app, args); }));
  }
  if (call.name == "check_update") {
    auto decode = [](const std::string& json) -> platform::Result<bool> {
      ZELK_TRY(decode_check_update(json));
      return true;
    };
    return call.reply(run_inline(app, page_url, call.args_json, decode, [&](bool) { return run_check_update(app); }));
  }
  if (call.name == "voice_hotkeys") return dispatch_voice_hotkeys(app, window_label, std::move(call));

  // The permission layer knows only the four names, so this is not reached; the bridge refuses.
  call.reply(platform::fail("Command " + call.name + " not allowed by ACL"));
}

}  // namespace zelk
