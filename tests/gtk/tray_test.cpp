// The tray's D-Bus surface on a private session bus: registration with the watcher (at start,
// when one appears, after it restarts), the item's properties and signals, clicks, the dbusmenu
// menu; the launcher count; the icon pictures.
#include "platform/gtk/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/icon_image.h"
#include "platform/gtk/launcher_count.h"
#include "src/page/embedded_files.h"
#include "src/notify/badge.h"
#include "tests/gtk/private_bus.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

// Plays the desktop's side of the tray: a fake watcher records which items register, and a host
// connection reads properties, calls methods and counts signals. TrayBusTest starts the bus, makes
// the icon with callbacks that append to its vectors, and takes everything down in order. Both
// sides are served from the main context, so a test starts an action, iterates until its effect
// shows, and then checks. The last tests need no bus: they check the launcher's names and the
// pixel conversions that the icon pictures rest on.
BackendOptions test_options() {
  BackendOptions options;
  options.app_id = "com.pomet.desktop";
  options.product_name = "ZELK";
  return options;
}

// Gives back one reference, so a Variant must be handed a reference the test owns, not one
// borrowed from a container.
struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A StatusNotifierWatcher on a connection of its own, served from the main context.
class Watcher {
 public:
  // Takes over the caller's reference to the connection; the destructor closes and releases it.
  explicit Watcher(GDBusConnection* connection) : connection_(connection) {
    static constexpr const char* kXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go now.
    g_dbus_node_info_unref(info);
    // The name is requested after the object is registered: an item that reacts to the name's
    // appearance at once already finds the method there. Flag 4 asks the bus not to queue the
    // request if the name is taken.
    Variant owned(BusTest::call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u)));
    EXPECT_NE(owned, nullptr);
  }
  ~Watcher() {
    g_dbus_connection_unregister_object(connection_, object_);
    // Closing the connection makes the bus drop the watcher's name, which is how an item learns
    // that the watcher has gone.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  std::vector<std::string> registered;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    const gchar* item = nullptr;
    // The & form borrows the string from the parameters; the vector then keeps a copy of its own.
    g_variant_get(parameters, "(&s)", &item);
    static_cast<Watcher*>(data)->registered.emplace_back(item);
    // A null value sends an empty reply, which completes the item's call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GDBusConnection* connection_;
  guint object_ = 0;
};

class TrayBusTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    host_ = other_client();
  }
  void TearDown() override {
    // The icon goes first, while the bus still runs and the vectors its callbacks write to still
    // exist.
    icon_.reset();
    // Unsubscribing comes before the connection is closed and before the iteration below, so no
    // signal handler runs on data of a finished test.
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(host_, id);
    g_dbus_connection_close_sync(host_, nullptr, nullptr);
    g_object_unref(host_);
    // The backend's connection is the process's shared one: let it go before the bus does.
    iterate(100ms);
    BusTest::TearDown();
  }

  // Makes the icon with callbacks that record into the fixture, then iterates until the item has a
  // bus name, because the tests address their calls to that name. A second call would replace the
  // first icon.
  GtkTrayIcon& make_icon(std::vector<TrayMenuEntry> menu = {}) {
    TrayIconConfig config;
    config.id = "main";
    config.tooltip = "ZELK";
    config.image_png = embedded_icon_png();
    config.menu = std::move(menu);
    config.on_menu = [this](const std::string& id) { menu_events_.push_back(id); };
    config.on_icon = [this](const TrayIconEvent& e) { icon_events_.push_back(e); };
    icon_ = std::make_unique<GtkTrayIcon>(test_options(), std::move(config));
    // The item reaches the bus on the main loop.
    iterate(5s, [this] { return !icon_->bus_name().empty(); });
    return *icon_;
  }

  // Get answers with the value boxed in a variant. Unpacking "(v)" yields a reference of its own,
  // which the returned Variant takes over, so the value outlives the reply. A failed call gives
  // null, which callers can tell from an empty value.
  Variant item_property(const char* name) {
    Variant reply(call(host_, icon_->bus_name().c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name)));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  // Counts the signals `member` of `interface` that reach the host.
  int* count_signals(const char* interface, const char* member) {
    // Each counter has its own heap allocation: the handler keeps the raw pointer, which must stay
    // valid when counters_ grows. Counting starts at the subscription, so tests subscribe before
    // they cause the signal.
    auto counter = std::make_unique<int>(0);
    int* raw = counter.get();
    counters_.push_back(std::move(counter));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        host_, nullptr, interface, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
          ++*static_cast<int*>(data);
        },
        raw, nullptr));
    return raw;
  }

  GDBusConnection* host_ = nullptr;
  std::unique_ptr<GtkTrayIcon> icon_;
  std::vector<std::string> menu_events_;
  std::vector<TrayIconEvent> icon_events_;
  std::vector<guint> subscriptions_;
  // Kept by the fixture rather than the test body, since signals can arrive until TearDown
  // unsubscribes.
  std::vector<std::unique_ptr<int>> counters_;
};

TEST_F(TrayBusTest, RegistersWithAWatcherThatIsThereOrAppearsLaterOrRestarts) {
  auto watcher = std::make_unique<Watcher>(other_client());
  auto& icon = make_icon();
  iterate(5s, [&] { return !watcher->registered.empty(); });
  // The item registers under its bus name, not under an object path.
  EXPECT_EQ(watcher->registered, (std::vector<std::string>{icon.bus_name()}));
  EXPECT_TRUE(icon.bus_name().starts_with("org.kde.StatusNotifierItem-"));

  // The watcher goes (the host quit) and comes back.
  watcher.reset();
  // Lets the item notice the loss before the name comes back, so that the new watcher counts as a
  // new appearance.
  iterate(200ms);
  watcher = std::make_unique<Watcher>(other_client());
  iterate(5s, [&] { return !watcher->registered.empty(); });
  // The new Watcher starts with an empty list, so this entry can only come from a second
  // registration.
  EXPECT_EQ(watcher->registered, (std::vector<std::string>{icon.bus_name()}));
}

TEST_F(TrayBusTest, AnIconMadeBeforeAnyWatcherRegistersWhenOneAppears) {
  auto& icon = make_icon();
  // Time for a registration attempt at creation to pass with no watcher there, so that only the
  // later appearance can trigger the one below.
  iterate(300ms);
  Watcher watcher(other_client());
  iterate(5s, [&] { return !watcher.registered.empty(); });
  EXPECT_EQ(watcher.registered, (std::vector<std::string>{icon.bus_name()}));
}

TEST_F(TrayBusTest, TheItemDescribesItselfAndFollowsTooltipAndOverlay) {
  make_icon();
  iterate(300ms);
  // A property that cannot be read gives "(none)", so the later check for an empty IconName cannot
  // pass on a failed call.
  auto text = [&](const char* name) {
    Variant v = item_property(name);
    return v ? std::string(g_variant_get_string(v.get(), nullptr)) : std::string("(none)");
  };
  EXPECT_EQ(text("Id"), "com.pomet.desktop");
  EXPECT_EQ(text("Title"), "ZELK");
  EXPECT_EQ(text("Category"), "Communications");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("IconName"), "com.pomet.desktop");
  Variant is_menu = item_property("ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get())) << "a left click is Activate, not the menu";
  Variant menu = item_property("Menu");
  ASSERT_TRUE(menu);
  EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), "/MenuBar");

  // The pixmaps: several sizes, ARGB in network order, the picture of the program's icon.
  auto pixmaps = [&] {
    // Maps each picture's width to its bytes, so a picture of a repeated width would replace the
    // earlier one and lower the count checked below.
    std::map<int, std::vector<std::uint8_t>> out;
    Variant v = item_property("IconPixmap");
    if (!v) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, v.get());
    gint w = 0, h = 0;
    GVariant* bytes = nullptr;
    // The @ form hands out each byte array as a new reference, released at the end of the round.
    while (g_variant_iter_next(&iter, "(ii@ay)", &w, &h, &bytes)) {
      gsize n = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
      // Four bytes a pixel and no padding between rows: a 32 by 32 picture has 4096 bytes.
      EXPECT_EQ(static_cast<gsize>(w) * h * 4, n);
      EXPECT_EQ(w, h);
      out[w].assign(data, data + n);
      g_variant_unref(bytes);
    }
    return out;
  };
  const auto plain = pixmaps();
  ASSERT_EQ(plain.size(), 6u);
  ASSERT_TRUE(plain.contains(22) && plain.contains(32));
  // The expected picture is made with the backend's own scaling and conversion helpers, so this
  // checks what travels over the bus; the conversion has its own test below.
  auto reference = scaled(pixbuf_from_png(embedded_icon_png()).get(), 32);
  EXPECT_EQ(plain.at(32), argb32_pixels(reference.get()));

  int* tooltips = count_signals("org.kde.StatusNotifierItem", "NewToolTip");
  int* icons = count_signals("org.kde.StatusNotifierItem", "NewIcon");
  // Text outside ASCII shows that the tooltip crosses the bus unchanged as UTF-8.
  ASSERT_TRUE(icon_->set_tooltip("ZELK · 안 읽은 알림 3개"));
  iterate(5s, [&] { return *tooltips == 1; });
  EXPECT_EQ(*tooltips, 1);
  Variant tooltip = item_property("ToolTip");
  ASSERT_TRUE(tooltip);
  const gchar* title = nullptr;
  // A ToolTip holds the icon name, the pictures, the title and the description in that order, so
  // index 2 is the title.
  g_variant_get_child(tooltip.get(), 2, "&s", &title);
  EXPECT_STREQ(title, "ZELK · 안 읽은 알림 3개");

  // The dot over the lower-right corner: its colour there, the icon elsewhere; no named icon,
  // which would show without the dot.
  ASSERT_TRUE(icon_->set_overlay(notify::badge_dot()));
  iterate(5s, [&] { return *icons == 1; });
  EXPECT_EQ(*icons, 1);
  EXPECT_EQ(text("IconName"), "");
  const auto dotted = pixmaps();
  ASSERT_TRUE(dotted.contains(32));
  const auto& p = dotted.at(32);
  // The pixel at column 24, row 24, the middle of the lower-right quarter: 24 * 32 + 24 is 792,
  // times 4 is byte 3168. The four bytes there are alpha, red, green and blue.
  const std::size_t lower_right = (24 * 32 + 24) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + lower_right, p.begin() + lower_right + 4),
            (std::vector<std::uint8_t>{0xFF, 0xF0, 0x52, 0x6A}));
  // Eight rows of 32 pixels are the first 1024 bytes, well above the quarter that the dot covers.
  EXPECT_TRUE(std::equal(p.begin(), p.begin() + 32 * 4 * 8, plain.at(32).begin())) << "the upper rows stay";

  ASSERT_TRUE(icon_->set_overlay(std::nullopt));
  iterate(5s, [&] { return *icons == 2; });
  // Equality with the first reading shows that the dot was drawn on a copy and the plain picture
  // was kept.
  EXPECT_EQ(pixmaps(), plain);
  EXPECT_EQ(text("IconName"), "com.pomet.desktop");
}

TEST_F(TrayBusTest, ClicksReachTheIconHandlerAsReleasedButtons) {
  make_icon();
  iterate(300ms);
  const char* name = icon_->bus_name().c_str();
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"})
    Variant(call(host_, name, kItemPath, "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 10, 20)));
  Variant(call(host_, name, kItemPath, "org.kde.StatusNotifierItem", "Scroll", g_variant_new("(is)", 1, "vertical")));
  // Four calls but three events: Scroll is answered without reaching the handler.
  ASSERT_EQ(icon_events_.size(), 3u);
  // In the order of the calls: Activate is the left button, SecondaryActivate the middle one,
  // ContextMenu the right one.
  const std::vector<TrayIconEvent::Button> buttons = {TrayIconEvent::Button::Left, TrayIconEvent::Button::Middle,
                                                      TrayIconEvent::Button::Right};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(icon_events_[i].kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events_[i].button, buttons[i]);
    EXPECT_EQ(icon_events_[i].state, TrayIconEvent::ButtonState::Up);
  }
}

// The menu as the host reads it: (label or type, toggle-state or -1, enabled) per child.
struct MenuItem {
  gint32 id = 0;
  std::string label;
  std::string type;
  std::string toggle_type;
  // Stays -1 when the entry has no toggle-state, which separates a plain entry from an unchecked
  // one with 0.
  int toggle_state = -1;
  // An entry that leaves the property out counts as enabled, the dbusmenu default.
  bool enabled = true;
};

// Takes the reply to GetLayout: child 0 is the revision, child 1 the root node. A node is its id,
// its properties and its children. Only the root's direct children are read, so submenus would not
// show in the result.
std::vector<MenuItem> read_layout(GVariant* reply) {
  std::vector<MenuItem> items;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child comes boxed in a variant and has to be unboxed before its fields can be read.
    // Both steps give new references, released at the end of the round.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuItem item;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &item.id);
    props = g_variant_get_child_value(child, 1);
    const gchar* s = nullptr;
    // The looked-up strings are borrowed from props, so they are copied into the item before props
    // is released.
    if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
    if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
    if (g_variant_lookup(props, "toggle-type", "&s", &s)) item.toggle_type = s;
    gint32 state = -1;
    if (g_variant_lookup(props, "toggle-state", "i", &state)) item.toggle_state = state;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
    items.push_back(item);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return items;
}

TEST_F(TrayBusTest, TheMenuIsExportedAndItsClicksAndCheckMarksWork) {
  using Kind = TrayMenuEntry::Kind;
  make_icon({
      {.kind = Kind::Item, .id = "open", .label = "ZELK 열기"},
      {.kind = Kind::CheckItem, .id = "autostart", .label = "로그인 시 실행", .checked = true},
      {.kind = Kind::Item, .id = "off", .label = "snake_case", .enabled = false},
      {.kind = Kind::Separator, .id = {}, .label = {}},
      {.kind = Kind::Item, .id = "quit", .label = "종료"},
  });
  auto layout = [&] {
    // Asks for the root (id 0), to any depth (-1), with an empty list of names, which means all
    // properties.
    Variant reply(call(host_, icon_->bus_name().c_str(), kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0))));
    return reply ? read_layout(reply.get()) : std::vector<MenuItem>{};
  };
  std::vector<MenuItem> items;
  // The menu may be served a little after the item has its name, so the layout is polled until it
  // has entries. The assignment inside keeps the last answer for the checks.
  iterate(5s, [&] { return !(items = layout()).empty(); });
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].label, "ZELK 열기");
  EXPECT_EQ(items[0].toggle_type, "");
  EXPECT_EQ(items[1].label, "로그인 시 실행");
  EXPECT_EQ(items[1].toggle_type, "checkmark");
  EXPECT_EQ(items[1].toggle_state, 1);
  // dbusmenu takes a single underscore as the mark of an access key, so a literal one must be sent
  // doubled.
  EXPECT_EQ(items[2].label, "snake__case") << "an underscore is no mnemonic";
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[3].type, "separator");
  EXPECT_EQ(items[4].label, "종료");

  int* updates = count_signals("com.canonical.dbusmenu", "ItemsPropertiesUpdated");
  ASSERT_TRUE(icon_->set_checked("autostart", false));
  iterate(5s, [&] { return *updates > 0; });
  EXPECT_GT(*updates, 0);
  EXPECT_EQ(layout()[1].toggle_state, 0);
  // An identifier that no entry has is refused.
  EXPECT_FALSE(icon_->set_checked("nothing", true));

  // Clicks out of menu order, addressed by the numeric ids from the layout, show that each is
  // matched by id and reported under the entry's own string identifier.
  for (int index : {1, 4, 0}) {
    Variant(call(host_, icon_->bus_name().c_str(), kMenuPath, "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", items[index].id, "clicked", g_variant_new_int32(0), 0u)));
  }
  iterate(5s, [&] { return menu_events_.size() == 3; });
  EXPECT_EQ(menu_events_, (std::vector<std::string>{"autostart", "quit", "open"}));
  // The mark was cleared above and stays at 0 after the click on "autostart": a handler that wants
  // it changed has to call set_checked.
  EXPECT_EQ(layout()[1].toggle_state, 0) << "a click does not toggle the mark by itself";
}

TEST_F(TrayBusTest, TheTrayShowsOneIconAndFindsItByItsIdentifier) {
  GtkTray tray(test_options());
  // A config without an identifier is refused and does not use up the tray's one place, as the
  // next create shows.
  EXPECT_FALSE(tray.create({}));
  TrayIconConfig config;
  config.id = "main";
  ASSERT_TRUE(tray.create(config));
  // Refused while the first icon exists.
  EXPECT_FALSE(tray.create(config));
  EXPECT_NE(tray.find("main"), nullptr);
  EXPECT_EQ(tray.find("other"), nullptr);
}

TEST_F(TrayBusTest, TheLauncherCountIsSignalledAndAnswersQueries) {
  struct Seen {
    std::string uri;
    std::int64_t count = -1;
    bool visible = false;
    int signals = 0;
  } seen;
  // The id goes into the fixture's list, so TearDown ends this subscription together with the
  // others.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      host_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        auto* out = static_cast<Seen*>(data);
        const gchar* uri = nullptr;
        GVariant* properties = nullptr;
        // The uri is borrowed from the parameters and copied into the result; the properties come
        // as a new reference, released below.
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        out->uri = uri;
        gint64 count = -1;
        gboolean visible = FALSE;
        g_variant_lookup(properties, "count", "x", &count);
        g_variant_lookup(properties, "count-visible", "b", &visible);
        out->count = count;
        out->visible = visible;
        ++out->signals;
        g_variant_unref(properties);
      },
      &seen, nullptr));
  GtkLauncherCount launcher(test_options());
  ASSERT_TRUE(launcher.set_count(42));
  iterate(5s, [&] { return seen.signals == 1; });
  // The desktop entry's file name is the identifier plus ".desktop", so an identifier that already
  // ends that way shows the ending twice.
  EXPECT_EQ(seen.uri, "application://com.pomet.desktop.desktop");
  EXPECT_EQ(seen.count, 42);
  EXPECT_TRUE(seen.visible);

  // The backend uses the process's shared session connection, and this call returns the same one.
  // Its unique name is therefore the address at which the launcher object answers.
  GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string sender = g_dbus_connection_get_unique_name(own);
  g_object_unref(own);
  Variant reply(call(host_, sender.c_str(), "/com/pomet/desktop/launcher", "com.canonical.Unity.LauncherEntry",
                     "Query", nullptr));
  ASSERT_TRUE(reply);
  gint64 queried = -1;
  GVariant* properties = g_variant_get_child_value(reply.get(), 0);
  EXPECT_TRUE(g_variant_lookup(properties, "count", "x", &queried));
  g_variant_unref(properties);
  EXPECT_EQ(queried, 42);

  ASSERT_TRUE(launcher.set_count(0));
  iterate(5s, [&] { return seen.signals == 2; });
  // A count of 0 is still signalled, with the visible flag off, so that a launcher takes the old
  // number away.
  EXPECT_EQ(seen.count, 0);
  EXPECT_FALSE(seen.visible);
}

TEST(LauncherNames, FollowTheDesktopEntry) {
  EXPECT_EQ(launcher_app_uri("com.pomet.desktop"), "application://com.pomet.desktop.desktop");
  EXPECT_EQ(launcher_object_path("com.pomet.desktop"), "/com/pomet/desktop/launcher");
  // A D-Bus path element may hold only ASCII letters, digits and underscores and may not be empty:
  // the hyphen becomes an underscore, and the empty part between the two dots is dropped.
  EXPECT_EQ(launcher_object_path("a-b..c"), "/a_b/c/launcher");
  // An empty identifier adds no element at all, which still leaves a valid path.
  EXPECT_EQ(launcher_object_path(""), "/launcher");
}

TEST(IconImage, ArgbPixelsFollowTheRowstrideAndFillInAlpha) {
  // Three pixels a row without alpha: GdkPixbuf pads each row to 12 bytes.
  auto rgb = PixbufPtr::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
  ASSERT_EQ(gdk_pixbuf_get_rowstride(rgb.get()), 12);
  guint8* p = gdk_pixbuf_get_pixels(rgb.get());
  // Fills both rows with their own offsets, padding included, so the expected bytes show where
  // each pixel was read.
  for (int i = 0; i < 24; ++i) p[i] = static_cast<guint8>(i);
  // The first row ends at byte 8 and the second begins at 12. Values 9, 10 and 11 are padding and
  // must not appear; 255 is the alpha that the source lacks.
  EXPECT_EQ(argb32_pixels(rgb.get()), (std::vector<std::uint8_t>{255, 0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8,
                                                                  255, 12, 13, 14, 255, 15, 16, 17, 255, 18, 19, 20}));
  const RgbaImage rgba{.width = 1, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}};
  auto from_rgba = pixbuf_from_rgba(rgba);
  ASSERT_TRUE(from_rgba);
  // Alpha moves from last to first: 1, 2, 3, 4 becomes 4, 1, 2, 3.
  EXPECT_EQ(argb32_pixels(from_rgba.get()), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  // Two by two pixels need 16 bytes, so a buffer of 3 is refused rather than read past its end.
  EXPECT_FALSE(pixbuf_from_rgba({.width = 2, .height = 2, .pixels = {1, 2, 3}}));
  EXPECT_FALSE(pixbuf_from_png("not a png"));
  EXPECT_FALSE(pixbuf_from_png(""));
}

TEST(IconImage, TheOverlaySitsInTheLowerRightQuarter) {
  auto base = pixbuf_from_png(embedded_icon_png());
  ASSERT_TRUE(base);
  auto marked = with_overlay(base.get(), notify::badge_dot());
  ASSERT_TRUE(marked);
  const int size = gdk_pixbuf_get_width(base.get());
  ASSERT_EQ(gdk_pixbuf_get_width(marked.get()), size);
  const auto before = argb32_pixels(base.get());
  const auto after = argb32_pixels(marked.get());
  // The four bytes of the pixel at column x, row y. It relies on rows without padding and on both
  // pictures having the same width.
  auto at = [&](const std::vector<std::uint8_t>& v, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
    return std::vector<std::uint8_t>(v.begin() + i, v.begin() + i + 4);
  };
  // The middle of the lower-right quarter: for a 64-pixel icon, the pixel at 48, 48.
  EXPECT_EQ(at(after, size * 3 / 4, size * 3 / 4), (std::vector<std::uint8_t>{0xFF, 0xF0, 0x52, 0x6A}));
  // One point in each of the other three quarters; for 64 pixels these are 16, 16 and 63, 0 and 0,
  // 63. They must keep the icon's own pixels.
  for (auto [x, y] : {std::pair{size / 4, size / 4}, std::pair{size - 1, 0}, std::pair{0, size - 1}})
    EXPECT_EQ(at(after, x, y), at(before, x, y)) << x << "," << y;
}

}  // namespace
}  // namespace zelk::platform::gtk
