// The voice hotkey registry against a fake shortcut facility: the statuses per mode, every
// call replacing the configuration, page loads releasing it, a refused caller changing nothing,
// the key reports' hold table, and the waits for the main thread (answers that come later, a
// program that ends meanwhile, a page load that overtakes a registration).
#include "src/hotkeys/voice_hotkeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/program/commands.h"
#include "src/window/main_window.h"
#include "src/page/page_events.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk::hotkeys {
namespace {

using platform::ShortcutState;
using Texts = std::vector<std::string>;

constexpr const char* kPtt = "Ctrl+Shift+KeyP";
constexpr const char* kMute = "F9";

class VoiceHotkeysTest : public ::testing::Test {
 protected:
  VoiceHotkeysTest() {
    // As start-up installs it.
    fake.global_shortcuts->set_handler([this](const platform::Shortcut& shortcut, const platform::ShortcutEvent& event) {
      on_hotkey_event(app, shortcut, event);
    });
    auto created = create_main_window(app, false, {});
    EXPECT_TRUE(created.has_value());
    window = fake.windows->main();
  }

  std::string configure(std::optional<std::string> ptt, std::optional<std::string> mute) {
    return voice_hotkeys(app, ptt, mute).to_json();
  }

  void key(const char* accelerator, ShortcutState state) { fake.global_shortcuts->report(accelerator, state); }

  // The page events raised so far, as "ptt down", "mute up".
  Texts events() const {
    Texts out;
    for (const std::string& script : window->scripts) {
      std::string seen = "?" + script;
      for (const char* action : {"ptt", "mute"})
        for (bool down : {true, false})
          if (script == hotkey_script(action, down)) seen = std::string(action) + (down ? " down" : " up");
      out.push_back(seen);
    }
    return out;
  }

  Texts registered() const {
    Texts out;
    for (const auto& s : fake.global_shortcuts->registered) out.push_back(fake.global_shortcuts->name_of(s));
    return out;
  }

  Texts entries() const {
    Texts out;
    for (const VoiceHotkey& e : registry->entries())
      out.push_back(std::string(wire_name(e.mode)) + " " + fake.global_shortcuts->name_of(e.combination));
    return out;
  }

  fakes::FakePlatform fake;
  Settings settings = production_settings();
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  Hotkeys* registry = &app.hotkeys();
  fakes::FakeWindow* window = nullptr;
};

TEST_F(VoiceHotkeysTest, StatusesPerMode) {
  struct Case {
    std::optional<std::string> ptt;
    std::optional<std::string> mute;
    Texts refused;     // combinations the facility refuses
    Texts missing_keys;  // codes the facility has no key for
    std::string answer;
    Texts registrations;  // what was asked of the facility, in order
    Texts entries;        // what the registry then holds
  };
  const Texts both = {"ptt Ctrl+Shift+KeyP", "mute F9"};
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}, {}, R"({"ptt":"off","mute":"off"})", {}, {}},
      {kPtt, kMute, {}, {}, R"({"ptt":"ok","mute":"ok"})",
       {"register Ctrl+Shift+KeyP ptt 눌러서 말하기", "register F9 mute 마이크 음소거"}, both},
      {std::nullopt, "F13", {}, {}, R"({"ptt":"off","mute":"ok"})", {"register F13 mute 마이크 음소거"}, {"mute F13"}},
      {"KeyA", "F12", {}, {}, R"({"ptt":"invalid","mute":"invalid"})", {}, {}},
      {"", "Ctrl+Escape", {}, {}, R"({"ptt":"invalid","mute":"invalid"})", {}, {}},
      // The same combination twice, also written another way: the second is invalid.
      {kPtt, kPtt, {}, {}, R"({"ptt":"ok","mute":"invalid"})", {"register Ctrl+Shift+KeyP ptt 눌러서 말하기"},
       {"ptt Ctrl+Shift+KeyP"}},
      {"Ctrl+Shift+KeyM", "Shift+Ctrl+KeyM", {}, {}, R"({"ptt":"ok","mute":"invalid"})",
       {"register Ctrl+Shift+KeyM ptt 눌러서 말하기"}, {"ptt Ctrl+Shift+KeyM"}},
      // A refused push-to-talk key does not count as taken by this call: mute still tries it.
      {"Ctrl+Shift+KeyM", "Ctrl+Shift+KeyM", {"Ctrl+Shift+KeyM"}, {}, R"({"ptt":"taken","mute":"taken"})",
       {"register Ctrl+Shift+KeyM ptt 눌러서 말하기", "register Ctrl+Shift+KeyM mute 마이크 음소거"}, {}},
      {kPtt, kMute, {"Ctrl+Shift+KeyP"}, {}, R"({"ptt":"taken","mute":"ok"})",
       {"register Ctrl+Shift+KeyP ptt 눌러서 말하기", "register F9 mute 마이크 음소거"}, {"mute F9"}},
      {kPtt, kMute, {}, {"KeyP"}, R"({"ptt":"invalid","mute":"ok"})", {"register F9 mute 마이크 음소거"}, {"mute F9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptt.value_or("(none)") + " / " + c.mute.value_or("(none)"));
    (void)registry->release();
    fake.global_shortcuts->registered.clear();
    fake.global_shortcuts->calls.clear();
    fake.global_shortcuts->refused = c.refused;
    fake.global_shortcuts->missing_keys = c.missing_keys;

    EXPECT_EQ(configure(c.ptt, c.mute), c.answer);
    EXPECT_EQ(fake.global_shortcuts->calls, c.registrations);
    EXPECT_EQ(entries(), c.entries);
    Texts held_by_facility;
    for (const std::string& entry : c.entries) held_by_facility.push_back(entry.substr(entry.find(' ') + 1));
    EXPECT_EQ(registered(), held_by_facility);
  }
}

TEST_F(VoiceHotkeysTest, EveryCallReplacesTheWholeConfiguration) {
  ASSERT_EQ(configure(kPtt, kMute), R"({"ptt":"ok","mute":"ok"})");
  fake.global_shortcuts->calls.clear();

  // Only mute given: push-to-talk goes off.
  EXPECT_EQ(configure(std::nullopt, "F10"), R"({"ptt":"off","mute":"ok"})");
  EXPECT_EQ(fake.global_shortcuts->calls,
            (Texts{"unregister Ctrl+Shift+KeyP", "unregister F9", "register F10 mute 마이크 음소거"}));
  EXPECT_EQ(entries(), Texts{"mute F10"});

  // The same key again is unregistered and registered again; a refused one is not restored.
  fake.global_shortcuts->calls.clear();
  EXPECT_EQ(configure(std::nullopt, "F10"), R"({"ptt":"off","mute":"ok"})");
  EXPECT_EQ(fake.global_shortcuts->calls, (Texts{"unregister F10", "register F10 mute 마이크 음소거"}));
  fake.global_shortcuts->refused = {"F10"};
  EXPECT_EQ(configure(std::nullopt, "F10"), R"({"ptt":"off","mute":"taken"})");
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(registered().empty());

  // Both absent: everything released.
  fake.global_shortcuts->refused.clear();
  ASSERT_EQ(configure(kPtt, std::nullopt), R"({"ptt":"ok","mute":"off"})");
  EXPECT_EQ(configure(std::nullopt, std::nullopt), R"({"ptt":"off","mute":"off"})");
  EXPECT_TRUE(registered().empty());
}

TEST_F(VoiceHotkeysTest, APageLoadReleasesEveryKey) {
  ASSERT_EQ(configure(kPtt, kMute), R"({"ptt":"ok","mute":"ok"})");
  key(kPtt, ShortcutState::Pressed);
  fake.global_shortcuts->calls.clear();

  window->handlers.page_load_started();
  EXPECT_EQ(fake.global_shortcuts->calls, (Texts{"unregister Ctrl+Shift+KeyP", "unregister F9"}));
  EXPECT_TRUE(registered().empty());
  EXPECT_TRUE(entries().empty());
  // No event for the key held across the load, and none for keys pressed after it.
  key(kPtt, ShortcutState::Released);
  key(kMute, ShortcutState::Pressed);
  EXPECT_EQ(events(), Texts{"ptt down"});
}

TEST_F(VoiceHotkeysTest, ACallFromAnotherOriginChangesNothing) {
  window->url = settings.app_url + "/voice";
  std::promise<platform::Result<std::string>> first;
  dispatch_command(app, "main", {"voice_hotkeys", R"({"ptt":"Ctrl+Shift+KeyP","mute":"F9"})",
                                 [&](platform::Result<std::string> r) { first.set_value(r); }});
  ASSERT_EQ(first.get_future().get().value_or("error"), R"({"ptt":"ok","mute":"ok"})");
  const Texts calls = fake.global_shortcuts->calls;

  // The identity provider's page passes the permission layer only where it is granted; the
  // command's own check refuses it in any case.
  window->url = "https://accounts.google.com/signin";
  std::promise<platform::Result<std::string>> second;
  dispatch_command(app, "main", {"voice_hotkeys", R"({"mute":"F10"})",
                                 [&](platform::Result<std::string> r) { second.set_value(r); }});
  const auto refused = second.get_future().get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, platform::ErrorKind::NotAllowed) << refused.error();
  EXPECT_EQ(fake.global_shortcuts->calls, calls);
  EXPECT_EQ(entries(), (Texts{"ptt Ctrl+Shift+KeyP", "mute F9"}));
  key(kMute, ShortcutState::Pressed);
  EXPECT_EQ(events(), Texts{"mute down"});
}

TEST_F(VoiceHotkeysTest, KeyReportsFollowTheHoldTable) {
  struct Case {
    const char* name;
    Texts steps;  // "P ptt" / "R mute": a press or release report; "reconfigure", "reload"
    Texts events;
  };
  const Case cases[] = {
      {"auto-repeat while held", {"P ptt", "P ptt", "P ptt", "R ptt"}, {"ptt down", "ptt up"}},
      {"release without a press", {"R ptt", "R mute"}, {}},
      {"holds one after the other", {"P ptt", "R ptt", "R ptt", "P ptt", "R ptt"}, {"ptt down", "ptt up", "ptt down", "ptt up"}},
      {"both keys interleaved", {"P mute", "P ptt", "R mute", "R ptt"}, {"mute down", "ptt down", "mute up", "ptt up"}},
      {"a combination of no entry", {"P other", "R other"}, {}},
      // Reconfigured while held: no up for that hold; the next press, even a repeat, is a new hold.
      {"reconfigured while held", {"P ptt", "reconfigure", "R ptt", "P ptt", "P ptt", "R ptt"},
       {"ptt down", "ptt down", "ptt up"}},
      {"reloaded while held", {"P ptt", "reload", "R ptt", "P ptt", "P mute"}, {"ptt down"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(configure(kPtt, kMute), R"({"ptt":"ok","mute":"ok"})");
    window->scripts.clear();
    window->calls.clear();
    for (const std::string& step : c.steps) {
      const char* accelerator = step.ends_with("ptt") ? kPtt : step.ends_with("mute") ? kMute : "F20";
      if (step == "reconfigure") {
        ASSERT_EQ(configure(kPtt, kMute), R"({"ptt":"ok","mute":"ok"})");
      } else if (step == "reload") {
        window->handlers.page_load_started();
      } else {
        key(accelerator, step.front() == 'P' ? ShortcutState::Pressed : ShortcutState::Released);
      }
    }
    EXPECT_EQ(events(), c.events);
    // The page hears the key wherever the window is: it is neither shown nor focused.
    for (const std::string& call : window->calls) EXPECT_EQ(call, "evaluate");
  }
}

TEST_F(VoiceHotkeysTest, WithoutAMainWindowTheEventIsDroppedAndTheHoldKept) {
  ASSERT_EQ(configure(kPtt, std::nullopt), R"({"ptt":"ok","mute":"off"})");
  const std::uint32_t id = registry->entries().front().combination.id;
  auto kept = std::move(fake.windows->windows);
  key(kPtt, ShortcutState::Pressed);
  EXPECT_TRUE(registry->held(id));
  key(kPtt, ShortcutState::Released);
  EXPECT_FALSE(registry->held(id));
  EXPECT_TRUE(kept.front()->scripts.empty());
}

// A shell whose main thread is a thread of its own, as in the program: run_on_main hands over
// and waits.
class ThreadedShell : public fakes::FakeShell {
 public:
  ThreadedShell() : thread_([this] { loop(); }) {}
  ~ThreadedShell() override {
    post_to_main({});
    thread_.join();
  }
  void post_to_main(platform::MainTask task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }
  void run_on_main(platform::MainTask task) override {
    if (on_main_thread()) return task();
    std::promise<void> done;
    post_to_main([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  std::thread::id main_thread() const { return thread_.get_id(); }

 private:
  void loop() {
    for (;;) {
      platform::MainTask task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<platform::MainTask> tasks_;
  std::thread thread_;
};

class OnTheMainThread : public VoiceHotkeysTest {
 protected:
  OnTheMainThread() {
    auto owned = std::make_unique<ThreadedShell>();
    shell = owned.get();
    fake.platform.shell = std::move(owned);
  }
  ~OnTheMainThread() override {
    app.tasks().stop();  // ends waits left by a failed test
    if (task.joinable()) task.join();
  }

  // Runs voice_hotkeys as the command's task would, off the main thread.
  void start(std::optional<std::string> ptt, std::optional<std::string> mute) {
    task = std::thread([this, ptt, mute] { answer.set_value(voice_hotkeys(app, ptt, mute).to_json()); });
  }
  std::string result() {
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    task.join();
    return future.get();
  }
  // Waits until the facility holds `count` registrations that wait for their answer.
  void wait_pending(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::size_t pending = 0;
      shell->run_on_main([&] { pending = fake.global_shortcuts->pending.size(); });
      if (pending >= count) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no registration arrived";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Answers the registration waiting at `index`, on the main thread, as a desktop would.
  void answer_pending(std::size_t index, platform::Status outcome) {
    shell->run_on_main([&] {
      auto& [shortcut, done] = fake.global_shortcuts->pending.at(index);
      if (outcome) fake.global_shortcuts->registered.push_back(shortcut);
      done(outcome);
    });
  }

  ThreadedShell* shell = nullptr;
  std::thread task;
  std::promise<std::string> answer;
};

TEST_F(OnTheMainThread, TheFacilityIsAskedThereOnly) {
  ASSERT_EQ(configure(kPtt, kMute), R"({"ptt":"ok","mute":"ok"})");
  ASSERT_EQ(configure(std::nullopt, std::nullopt), R"({"ptt":"off","mute":"off"})");
  ASSERT_EQ(fake.global_shortcuts->call_threads.size(), 4u);
  for (auto thread : fake.global_shortcuts->call_threads) EXPECT_EQ(thread, shell->main_thread());
}

TEST_F(OnTheMainThread, AnswersThatComeLaterAreWaitedFor) {
  fake.global_shortcuts->defer = true;
  start(kPtt, kMute);
  wait_pending(1);
  answer_pending(0, platform::ok());
  wait_pending(2);
  answer_pending(1, platform::fail("the user declined"));
  EXPECT_EQ(result(), R"({"ptt":"ok","mute":"taken"})");
  EXPECT_EQ(entries(), Texts{"ptt Ctrl+Shift+KeyP"});
}

TEST_F(OnTheMainThread, AProgramThatEndsStopsTheWait) {
  fake.global_shortcuts->defer = true;
  start(kPtt, kMute);
  wait_pending(1);
  app.tasks().stop();
  EXPECT_EQ(result(), R"({"ptt":"taken","mute":"taken"})");
  EXPECT_TRUE(entries().empty());
  // An answer after the wait ended reaches nobody and harms nothing.
  shell->run_on_main([&] {
    for (auto& [shortcut, done] : fake.global_shortcuts->pending) done(platform::ok());
  });
}

TEST_F(OnTheMainThread, APageLoadDuringARegistrationUndoesIt) {
  fake.global_shortcuts->defer = true;
  start(kPtt, std::nullopt);
  wait_pending(1);
  shell->run_on_main([&] { window->handlers.page_load_started(); });
  answer_pending(0, platform::ok());
  EXPECT_EQ(result(), R"({"ptt":"ok","mute":"off"})");
  // The new page starts with no keys, and nothing stays registered behind its back.
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(fake.global_shortcuts->calls.back(), "unregister Ctrl+Shift+KeyP");
}

}  // namespace
}  // namespace zelk::hotkeys
