// Notifications and the tray probe against a private session bus: what Notify is sent for the
// server's capabilities, which signals come back to the listener, and a server that never
// answers.
#include "platform/gtk/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/tray_probe.h"
#include "tests/gtk/scratch_env.h"
#include "tests/gtk/private_bus.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

// The expectations below spell these values out: the product name comes back as app_name, the app
// id as desktop_entry, and the open label as the text of the "default" action. Change one here and
// those comparisons must change with it.
BackendOptions test_options() {
  BackendOptions options;
  options.app_id = "com.pomet.desktop";
  options.product_name = "ZELK";
  options.notification_open_label = "열기";
  return options;
}

TEST(NotificationBody, IsEscapedOnlyForAServerThatParsesMarkup) {
  struct Case {
    const char* text;
    const char* plain;
    const char* markup;
  };
  // The last row holds a byte that is not valid UTF-8. It becomes U+FFFD (EF BF BD) in both modes,
  // because a D-Bus string must be valid UTF-8 whether or not the server parses markup. The line
  // break in the row before passes through both modes unchanged.
  const std::vector<Case> cases = {
      {"a & b", "a & b", "a &amp; b"},
      {"<b>1</b> \"q\" 'a'", "<b>1</b> \"q\" 'a'", "&lt;b&gt;1&lt;/b&gt; &quot;q&quot; &apos;a&apos;"},
      {"새 메시지\n두 줄", "새 메시지\n두 줄", "새 메시지\n두 줄"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_body(c.text, false), c.plain) << c.text;
    EXPECT_EQ(notification_body(c.text, true), c.markup) << c.text;
  }
}

TEST(BuildNotifyCall, FollowsTheServersCapabilities) {
  const Notification notification{.title = "<Title> & co", .body = "x < y", .extra = {{"url", "\"/chat/1\""}}};
  const auto options = test_options();

  // With "body" alone, the label from the options goes unused and the "<" stays raw: a server
  // without "body-markup" would show an escaped text literally.
  const auto bare = build_notify_call(notification, {"body"}, options);
  EXPECT_EQ(bare.app_name, "ZELK");
  EXPECT_EQ(bare.summary, "<Title> & co");
  EXPECT_EQ(bare.body, "x < y");
  EXPECT_TRUE(bare.actions.empty());
  EXPECT_EQ(bare.desktop_entry, "com.pomet.desktop");

  const auto full = build_notify_call(notification, {"actions", "body", "body-markup"}, options);
  EXPECT_EQ(full.summary, "<Title> & co") << "the summary is always plain";
  EXPECT_EQ(full.body, "x &lt; y");
  // Actions travel as a flat list of pairs, key first and label second, so one action makes two
  // strings.
  EXPECT_EQ(full.actions, (std::vector<std::string>{"default", "열기"}));
}

// A notification server on its own connection and thread.
class FakeServer {
 public:
  // What it leaves unanswered.
  enum class Hang { Nothing, Everything, Notify };

  // One decoded Notify. The strings are copies, so a Call outlives the D-Bus message it was read
  // from.
  struct Call {
    std::string app_name, icon, summary, body;
    std::vector<std::string> actions;
    std::string desktop_entry;
    std::int32_t timeout = 0;
  };

  // Returns only after serve() has set started_, so a test can create its client on the next line.
  // The predicate also covers a serve() that finishes before the wait begins. The thread starts in
  // the body rather than the initialiser list because thread_ is declared before mutex_, ready_
  // and the pointers, which serve() uses and which must be constructed first.
  FakeServer(std::string address, std::vector<std::string> capabilities, Hang hang = Hang::Nothing)
      : address_(std::move(address)), capabilities_(std::move(capabilities)), hang_(hang) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakeServer() {
    // The quit is queued on the server's context instead of being called from here. started_ is
    // set before g_main_loop_run, so a direct quit could come before the loop runs and be lost; a
    // queued one waits until the loop dispatches it.
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    // Joining lets serve() finish its clean-up while the members still exist. It also means the
    // connection is closed when the destructor returns, which the restart test depends on.
    thread_.join();
  }

  // Called on the test's thread, which GDBusConnection allows. A null destination broadcasts the
  // signal. A floating `parameters` is consumed by the emit, so callers pass g_variant_new
  // directly and free nothing. The flush pushes the signal out before the test goes on.
  void emit(const char* signal, GVariant* parameters, const char* destination = nullptr) {
    g_dbus_connection_emit_signal(connection_, destination, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // Returns a copy made under the lock, since the server's thread may append to the list while the
  // test reads.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int capability_questions() {
    std::lock_guard lock(mutex_);
    return capability_questions_;
  }

 private:
  // GDBus checks incoming calls against this description before on_call runs, so on_call can
  // unpack the arguments with a fixed format. A change to Notify's arguments here needs the same
  // change in that format string.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
      "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
      "</interface></node>";

  void serve() {
    context_ = g_main_context_new();
    // Has to come before the object is registered: GDBus delivers an object's method calls in the
    // context that was the thread's default at registration. This is what makes on_call run on
    // this thread.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection of its own, not GIO's shared session connection, gives the server a different
    // unique name from the client's, although both live in one process.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeServer::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that reacts to the name's
    // appearance already finds the methods there.
    const guint object = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                           info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The call is synchronous, so the bus has dealt with the name request before started_ is set
    // and the constructor returns.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    // on_call runs only from this loop, so once the loop has ended nothing more can be added to
    // the list. The references are dropped here without a reply having been sent.
    for (GDBusMethodInvocation* left : unanswered_) g_object_unref(left);
    g_dbus_connection_unregister_object(connection_, object);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Runs on the server's thread. The description declares just two methods, so whatever is not
  // GetCapabilities is handled as Notify.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      {
        std::lock_guard lock(self->mutex_);
        // Counted before the hang is looked at, so a question that gets no answer still shows in
        // capability_questions().
        ++self->capability_questions_;
      }
      // Keeping the invocation and returning nothing leaves the caller without a reply, so only
      // its own time-out can end the wait.
      if (self->hang_ == Hang::Everything) return self->unanswered_.push_back(g_object_ref(invocation));
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& c : self->capabilities_) g_variant_builder_add(&list, "s", c.c_str());
      // g_variant_new takes the builder's contents and clears it, so `list` needs no release of
      // its own.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
      return;
    }
    Call call;
    const gchar *app, *icon, *summary, *body;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" items point into `parameters` and are valid only as long as it is, hence the copies
    // below. "as" yields an iterator that must be freed, and "@a{sv}" a new reference that must be
    // released.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &call.timeout);
    call.app_name = app;
    call.icon = icon;
    call.summary = summary;
    call.body = body;
    const gchar* item = nullptr;
    while (g_variant_iter_next(actions, "&s", &item)) call.actions.emplace_back(item);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    // A missing hint leaves desktop_entry empty, so a test comparing it sees the difference.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) call.desktop_entry = entry;
    g_variant_unref(hints);
    guint32 id = 0;
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(call);
      // The size is taken after the push, so the first notification gets 41 + 1 = 42 and the
      // second 43. The tests name these ids literally. The count belongs to this object, so a
      // second FakeServer starts at 42 again.
      id = 41 + static_cast<guint32>(self->calls_.size());
    }
    // Comes after the recording, so a Notify left unanswered still appears in calls(). Both
    // Hang::Notify and Hang::Everything end here.
    if (self->hang_ != Hang::Nothing) return self->unanswered_.push_back(g_object_ref(invocation));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  std::string address_;
  std::vector<std::string> capabilities_;
  Hang hang_;
  std::vector<GDBusMethodInvocation*> unanswered_;  // the server's thread only
  int capability_questions_ = 0;
  std::thread thread_;
  // Guards started_, calls_ and capability_questions_, which the server's thread writes and the
  // test's thread reads.
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::vector<Call> calls_;
  // This and the two pointers below are written by serve() before it sets started_ under the
  // mutex. The constructor waits for that flag, so the test's thread can then read them without
  // locking.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

// Shows a notification and runs the main context until its answer comes.
Status show(GtkNotifications& notifications, const Notification& notification) {
  // The optional tells "no answer yet" from a failed one. An answer given inside show() is caught
  // too, since iterate checks its condition before it turns the loop. After 10 s without one, the
  // result is a failure whose text matches none of the errors the tests expect.
  std::optional<Status> answer;
  notifications.show(notification, [&](Status s) { answer = std::move(s); });
  BusTest::iterate(10s, [&] { return answer.has_value(); });
  return answer.value_or(fail("(no answer)"));
}

TEST_F(BusTest, NotifyCarriesTheTextsTheActionAndTheDesktopEntry) {
  FakeServer server(address_, {"actions", "body", "body-markup"});
  GtkNotifications notifications(test_options());
  ASSERT_TRUE(show(notifications, {.title = "ZELK는 계속 실행 중이에요", .body = "a & <b>", .extra = {}}));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app_name, "ZELK");
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].summary, "ZELK는 계속 실행 중이에요");
  EXPECT_EQ(calls[0].body, "a &amp; &lt;b&gt;");
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "열기"}));
  EXPECT_EQ(calls[0].desktop_entry, "com.pomet.desktop");
  // In the notification specification -1 leaves the expiry to the server.
  EXPECT_EQ(calls[0].timeout, -1);
}

TEST_F(BusTest, ClicksOnOurNotificationsReachTheListenerWithTheirExtraData) {
  FakeServer server(address_, {"actions", "body"});
  GtkNotifications notifications(test_options());
  std::vector<NotificationAction> heard;
  notifications.set_action_listener([&](const NotificationAction& a) { heard.push_back(a); });
  ASSERT_TRUE(show(notifications, {.title = "t", .body = "one", .extra = {{"url", "\"/chat/1\""}}}));  // id 42
  ASSERT_TRUE(show(notifications, {.title = "t", .body = "two", .extra = {{"url", "\"/chat/2\""}}}));  // id 43

  // GIO shares one session connection within the process. Its unique name is needed to aim a
  // signal at this program rather than broadcast it.
  GDBusConnection* client = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string our_name = g_dbus_connection_get_unique_name(client);
  g_object_unref(client);
  GDBusConnection* rogue = other_client();
  // The forged signal carries 42, an id that was really given out, with a valid action. The sender
  // is all that sets it apart from a genuine click, so the id check alone cannot make this test
  // pass.
  auto rogue_emit = [&](const char* destination) {
    g_dbus_connection_emit_signal(rogue, destination, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", 42u, "default"), nullptr);
    g_dbus_connection_flush_sync(rogue, nullptr, nullptr);
  };

  // Another client on the bus pretending to be the server, broadcast and aimed at us.
  rogue_emit(nullptr);
  rogue_emit(our_name.c_str());
  // Ids this program was not given.
  server.emit("ActionInvoked", g_variant_new("(us)", 7u, "default"));
  // There is no condition to wait for when nothing should happen, so the loop runs for a fixed
  // time in which a wrongly accepted signal could arrive.
  iterate(300ms);
  EXPECT_TRUE(heard.empty());

  // The clicks come in the reverse order of the notifications, so the extra data must be found by
  // id: 43 gives /chat/2 and 42 gives /chat/1. The key "default" reaches the listener as "tap",
  // while "reply" keeps its name.
  server.emit("ActionInvoked", g_variant_new("(us)", 43u, "default"));
  server.emit("ActionInvoked", g_variant_new("(us)", 42u, "reply"));
  iterate(5s, [&] { return heard.size() >= 2; });
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].action, "tap");
  EXPECT_EQ(heard[0].extra, (std::map<std::string, std::string>{{"url", "\"/chat/2\""}}));
  EXPECT_EQ(heard[1].action, "reply");
  EXPECT_EQ(heard[1].extra, (std::map<std::string, std::string>{{"url", "\"/chat/1\""}}));

  // A closed notification is forgotten.
  server.emit("NotificationClosed", g_variant_new("(uu)", 42u, 2u));
  server.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
  // Both clicks leave on one connection and arrive in order, so once the click on 43 is heard, the
  // one on the closed 42 has already been delivered. The exact count of 3 then shows that it was
  // ignored.
  server.emit("ActionInvoked", g_variant_new("(us)", 43u, "default"));
  iterate(5s, [&] { return heard.size() >= 3; });
  iterate(200ms);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2].extra, (std::map<std::string, std::string>{{"url", "\"/chat/2\""}}));
  g_object_unref(rogue);
}

TEST_F(BusTest, OnlyTheMostRecentNotificationsKeepTheirData) {
  FakeServer server(address_, {"actions"});
  GtkNotifications notifications(test_options());
  std::vector<NotificationAction> heard;
  notifications.set_action_listener([&](const NotificationAction& a) { heard.push_back(a); });
  // One more than is remembered, so exactly one entry has to go. The loop's i = 0 receives id 42
  // and i = 1 receives 43, which is why the surviving click carries n = "1".
  const std::size_t shown = GtkNotifications::kRememberedNotifications + 1;
  for (std::size_t i = 0; i < shown; ++i)
    ASSERT_TRUE(show(notifications, {.title = "t", .body = "b", .extra = {{"n", std::to_string(i)}}}));
  // Ids 42 (the oldest, forgotten) and 43 (the oldest kept).
  server.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
  server.emit("ActionInvoked", g_variant_new("(us)", 43u, "default"));
  iterate(5s, [&] { return !heard.empty(); });
  iterate(200ms);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].extra, (std::map<std::string, std::string>{{"n", "1"}}));
}

TEST_F(BusTest, WithoutAServerShowFailsAndTriesAgainLater) {
  GtkNotifications notifications(test_options());
  auto missing = show(notifications, {.title = "t", .body = "b", .extra = {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no notification server");

  // The failure is remembered: the next one is answered without asking the bus.
  auto again = show(notifications, {.title = "t", .body = "b", .extra = {}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "no notification server");

  // A server that takes the name is asked at once.
  FakeServer server(address_, {"body"});
  // Gives the client's main loop time to learn that the name now has an owner; that news has to
  // override the remembered failure.
  iterate(300ms);
  EXPECT_TRUE(show(notifications, {.title = "t", .body = "b", .extra = {}}));
  EXPECT_EQ(server.calls().size(), 1u);
  // The two earlier attempts were made before this server existed, so only the third could reach
  // it.
  EXPECT_EQ(server.capability_questions(), 1);
}

// How long `work` holds the calling thread.
std::chrono::steady_clock::duration time_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::steady_clock::now() - start;
}

TEST_F(BusTest, AServerThatNeverAnswersHoldsNobodyAndIsAskedOnceUntilTheRetry) {
  FakeServer server(address_, {"actions", "body"}, FakeServer::Hang::Everything);
  // The time-out is three times the 500 ms allowed for the calls below, so a show that blocked on
  // the server would be noticed. The retry is longer than the time-out, which leaves a period in
  // which the failure is remembered.
  const GtkNotifications::Timing timing{.call_timeout = 1500ms, .capabilities_retry = 2500ms};
  GtkNotifications notifications(test_options(), timing);
  std::vector<Status> answers;
  const auto asked = std::chrono::steady_clock::now();
  const auto held = time_of([&] {
    for (int i = 0; i < 3; ++i) notifications.show({.title = "t", .body = "b", .extra = {}}, [&](Status s) {
      answers.push_back(std::move(s));
    });
  });
  EXPECT_LT(held, 500ms) << "show returns without waiting for the server";
  EXPECT_TRUE(answers.empty());

  // The main loop keeps turning meanwhile; each waiting notification hears of the time-out.
  int ticks = 0;
  // Ticks every 20 ms on the default main context. The 1500 ms wait has room for about 75, so
  // asking for more than 10 tolerates a slow machine yet fails if the loop is blocked throughout.
  const guint ticker = g_timeout_add(
      20,
      [](gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  iterate(10s, [&] { return answers.size() == 3; });
  g_source_remove(ticker);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, timing.call_timeout);
  EXPECT_GT(ticks, 10);
  for (const auto& a : answers) EXPECT_EQ(a, Status(fail("the notification server did not answer")));
  // Three notifications were waiting, yet they shared a single question.
  EXPECT_EQ(server.capability_questions(), 1);

  // Remembered: answered at once, and the server is not asked again until the retry is due.
  auto remembered = show(notifications, {.title = "t", .body = "b", .extra = {}});
  EXPECT_EQ(remembered, Status(fail("the notification server did not answer")));
  EXPECT_EQ(server.capability_questions(), 1);
  // This wait starts after the failure was reported, so the retry is due whether it is counted
  // from the question or from its failure.
  iterate(timing.capabilities_retry);
  EXPECT_FALSE(show(notifications, {.title = "t", .body = "b", .extra = {}}));
  EXPECT_EQ(server.capability_questions(), 2);
  // Notify is sent only once the capabilities are known, and this server never told them.
  EXPECT_TRUE(server.calls().empty());
}

TEST_F(BusTest, ANotifyThatIsNeverAnsweredFailsWithTheTimeOut) {
  FakeServer server(address_, {"body"}, FakeServer::Hang::Notify);
  // The 30 s retry lies far beyond the test's length, so the single capability question counted
  // below cannot be down to a retry falling due.
  GtkNotifications notifications(test_options(), {.call_timeout = 800ms, .capabilities_retry = 30s});
  EXPECT_EQ(show(notifications, {.title = "t", .body = "one", .extra = {}}),
            Status(fail("the notification server did not answer")));
  // The server told its capabilities: each notification is still sent, and waits on its own.
  EXPECT_FALSE(show(notifications, {.title = "t", .body = "two", .extra = {}}));
  EXPECT_EQ(server.calls().size(), 2u);
  EXPECT_EQ(server.capability_questions(), 1);
}

TEST_F(BusTest, AnswersOnTheirWayWhenTheFacilityGoesAreDropped) {
  FakeServer server(address_, {"body"}, FakeServer::Hang::Everything);
  // Declared outside the block so that it outlives the facility: a callback that did come late
  // would be counted.
  int answered = 0;
  {
    GtkNotifications notifications(test_options(), {.call_timeout = 300ms, .capabilities_retry = 30s});
    notifications.show({.title = "t", .body = "b", .extra = {}}, [&](Status) { ++answered; });
    iterate(100ms);
  }
  // The facility went about 100 ms into its 300 ms time-out. Another 600 ms carries the loop well
  // past the moment the answer would have come.
  iterate(600ms);
  EXPECT_EQ(answered, 0);
}

TEST_F(BusTest, AServerThatRestartsIsAskedAgainAndItsIdsAreItsOwn) {
  GtkNotifications notifications(test_options());
  std::vector<NotificationAction> heard;
  notifications.set_action_listener([&](const NotificationAction& a) { heard.push_back(a); });
  // Held by pointer so that reset() can stop this server midway. That closes its connection, and
  // the bus then gives up the name.
  auto first = std::make_unique<FakeServer>(address_, std::vector<std::string>{"body"});
  ASSERT_TRUE(show(notifications, {.title = "t", .body = "old", .extra = {{"url", "\"/old\""}}}));  // id 42
  EXPECT_TRUE(first->calls()[0].actions.empty());
  first.reset();
  iterate(300ms);

  // Gone: the page hears the facility's error at once.
  const auto asked = std::chrono::steady_clock::now();
  auto missing = show(notifications, {.title = "t", .body = "b", .extra = {}});
  EXPECT_FALSE(missing);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);

  // Back, with other capabilities and its ids counted anew.
  FakeServer second(address_, {"actions", "body"});
  iterate(300ms);
  // The new server hands out 42 too. The click below must therefore yield /new; data kept from the
  // first server under the same id would yield /old.
  ASSERT_TRUE(show(notifications, {.title = "t", .body = "new", .extra = {{"url", "\"/new\""}}}));  // id 42 again
  EXPECT_EQ(second.calls()[0].actions, (std::vector<std::string>{"default", "열기"}));
  second.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
  iterate(5s, [&] { return !heard.empty(); });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].extra, (std::map<std::string, std::string>{{"url", "\"/new\""}}));
}

TEST_F(BusTest, TheTrayProbeSeesAWatcherComeAndGo) {
  GtkTrayProbe probe;
  // Lets the probe's first look at the bus finish, so the false below is not merely its state
  // before any answer.
  iterate(300ms);
  EXPECT_FALSE(probe.host_available());
  GDBusConnection* watcher = other_client();
  // Owning the name is all this client does: it registers no object, so the probe has to go by the
  // name's owner.
  GVariant* owned = g_dbus_connection_call_sync(
      watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  iterate(5s, [&] { return probe.host_available(); });
  EXPECT_TRUE(probe.host_available());
  // Closing the connection makes the bus release the name, which is how a watcher's exit looks to
  // other clients.
  g_dbus_connection_close_sync(watcher, nullptr, nullptr);
  g_object_unref(watcher);
  iterate(5s, [&] { return !probe.host_available(); });
  EXPECT_FALSE(probe.host_available());
}

TEST(GtkNotificationsBus, ABusThatNeverAnswersFailsTheWaitingNotifications) {
  // A socket that takes connections and never says a word: the bus's handshake never ends.
  testing::ScratchEnv env;
  const auto path = env.root / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing ever calls accept. The kernel completes connections into the backlog by itself, so
  // connecting succeeds and only the handshake stalls.
  ASSERT_EQ(::listen(listener, 8), 0);
  // Set before the facility is created, so that it connects to this socket.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.string());

  GtkNotifications notifications(test_options(), {.call_timeout = 500ms, .capabilities_retry = 30s});
  std::vector<Status> answers;
  for (int i = 0; i < 2; ++i)
    notifications.show({.title = "t", .body = "b", .extra = {}}, [&](Status s) { answers.push_back(std::move(s)); });
  EXPECT_TRUE(answers.empty());
  BusTest::iterate(5s, [&] { return answers.size() == 2; });
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& a : answers) EXPECT_EQ(a, Status(fail("the session bus did not answer")));
  // A later one waits its own time, not forever.
  EXPECT_EQ(show(notifications, {.title = "t", .body = "b", .extra = {}}), Status(fail("the session bus did not answer")));
  ::close(listener);
}

TEST(TrayProbe, NoSessionBusMeansNoTray) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv may invalidate the pointer getenv returned. Afterwards `old` serves only
  // as a null check, which keeps a variable that was set but empty apart from one that was unset.
  const std::string saved = old ? old : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelk-bus", 1);
  GtkTrayProbe probe;
  BusTest::iterate(300ms);
  EXPECT_FALSE(probe.host_available());
  GtkNotifications notifications(test_options());
  // Without a bus, show must still answer with a failure.
  EXPECT_FALSE(show(notifications, {.title = "t", .body = "b", .extra = {}}));
  if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace zelk::platform::gtk
