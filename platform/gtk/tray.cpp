// The StatusNotifierItem and its menu. Hosts read the item's properties and are told of changes
// with the New* signals; a left click reaches the item as Activate, the menu is opened by the
// host from the dbusmenu export (libdbusmenu-glib). Everything runs on the main thread: the
// object and the name are registered from it, so their callbacks come through its loop.
#include "platform/gtk/tray.h"
#include "platform/gtk/session_bus.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <utility>

namespace zelk::platform::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kCategory = "Communications";
constexpr int kRegisterTimeoutMs = 5000;
constexpr const char* kEntryIdKey = "zelk-entry-id";
// The sizes hosts choose the nearest from (panel icons are 16 to 24 pixels; larger for HiDPI).
constexpr std::array<int, 6> kPixmapSizes = {16, 22, 24, 32, 48, 64};

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

int next_item_serial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

std::string dbusmenu_label(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

GVariant* icon_pixmaps(GdkPixbuf* icon) {
  if (icon == nullptr) return no_pixmaps();
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (int size : kPixmapSizes) {
    auto picture = scaled(icon, size);
    if (!picture) continue;
    const auto argb = argb32_pixels(picture.get());
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", gdk_pixbuf_get_width(picture.get()), gdk_pixbuf_get_height(picture.get()),
                          bytes);
  }
  return g_variant_builder_end(&list);
}

// ---------------------------------------------------------------------------------------------

struct GtkTrayIcon::Bus {
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    // Answered first: the host does not wait while the window is shown.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0) {
      self->activate(TrayIconEvent::Button::Left);
    } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
      self->activate(TrayIconEvent::Button::Middle);
    } else if (g_strcmp0(method, "ContextMenu") == 0) {
      self->activate(TrayIconEvent::Button::Right);
    }
  }

  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError**, gpointer data) {
    return static_cast<GtkTrayIcon*>(data)->property(name);
  }

  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    self->name_owned_ = true;
    self->register_with_watcher();
  }

  static void name_lost(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<GtkTrayIcon*>(data)->name_owned_ = false;
  }

  // Called at once when a watcher is there, and again each time one takes the name.
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    self->watcher_present_ = true;
    self->register_with_watcher();
  }

  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<GtkTrayIcon*>(data)->watcher_present_ = false;
  }

  static void menu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), kEntryIdKey));
    if (id == nullptr || !self->config_.on_menu) return;
    try {
      self->config_.on_menu(*id);
    } catch (...) {
    }
  }
};

GtkTrayIcon::GtkTrayIcon(const BackendOptions& options, TrayIconConfig config)
    : options_(options), config_(std::move(config)), tooltip_(config_.tooltip) {
  // The picture's bytes are the caller's; the pixbuf keeps its own copy.
  plain_icon_ = pixbuf_from_png(config_.image_png);
  config_.image_png = {};
  rebuild_pixmaps();
  build_menu();

  cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  join_session_bus(cancellable_.get(), alive_,
                   [this](GObjectPtr<GDBusConnection> bus, const GError*) { connected(bus.release()); });
}

void GtkTrayIcon::connected(GDBusConnection* connection) {
  connection_ = GObjectPtr<GDBusConnection>::adopt(connection);
  // Without a session bus there is no tray to show in; the icon keeps its state all the same.
  if (!connection_) return;

  static const GDBusInterfaceVTable vtable = {&Bus::method_call, &Bus::get_property, nullptr, {}};
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  object_id_ = g_dbus_connection_register_object(connection_.get(), kItemPath, info->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);

  // libdbusmenu exports on the shared session connection, the one the item is on.
  menu_server_ = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());

  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_item_serial());
  name_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &Bus::name_acquired, &Bus::name_lost, this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &Bus::watcher_appeared, &Bus::watcher_vanished, this, nullptr);
}

GtkTrayIcon::~GtkTrayIcon() {
  *alive_ = false;
  g_cancellable_cancel(cancellable_.get());
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (name_id_ != 0) g_bus_unown_name(name_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_id_);
  for (auto& [id, item] : menu_items_) g_signal_handlers_disconnect_by_data(item, this);
  menu_server_.reset();
  menu_root_.reset();
}

void GtkTrayIcon::build_menu() {
  menu_root_ = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  for (const auto& entry : config_.menu) {
    auto owned = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = owned.get();
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, dbusmenu_label(entry.label).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled ? TRUE : FALSE);
      if (entry.kind == TrayMenuEntry::Kind::CheckItem) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                         : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      g_object_set_data_full(G_OBJECT(item), kEntryIdKey, new std::string(entry.id),
                             [](gpointer id) { delete static_cast<std::string*>(id); });
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Bus::menu_activated), this);
      menu_items_[entry.id] = item;
    }
    dbusmenu_menuitem_child_append(menu_root_.get(), item);  // the root takes its own reference
  }
}

void GtkTrayIcon::rebuild_pixmaps() {
  GVariant* pixmaps = nullptr;
  if (!plain_icon_) {
    pixmaps = no_pixmaps();
  } else if (!overlay_) {
    pixmaps = icon_pixmaps(plain_icon_.get());
  } else {
    // The dot is drawn at each size, so that it stays round at the smallest.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (int size : kPixmapSizes) {
      auto picture = with_overlay(scaled(plain_icon_.get(), size).get(), *overlay_);
      if (!picture) continue;
      const auto argb = argb32_pixels(picture.get());
      g_variant_builder_add(&list, "(ii@ay)", size, size,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    pixmaps = g_variant_builder_end(&list);
  }
  pixmaps_ = GObjectPtr<GVariant, unref_variant>::adopt(g_variant_ref_sink(pixmaps));
}

void GtkTrayIcon::register_with_watcher() {
  if (!connection_ || !name_owned_ || !watcher_present_) return;
  // Nothing to do with the answer (so nothing waits for it, and no callback outlives the
  // icon): a watcher that refuses has no place to show the icon.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherInterface,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, nullptr, nullptr);
}

void GtkTrayIcon::emit(const char* signal, GVariant* parameters) {
  if (!connection_ || object_id_ == 0) {
    // A floating value nobody takes: sunk and dropped here.
    if (parameters != nullptr) {
      g_autoptr(GVariant) dropped = g_variant_ref_sink(parameters);
    }
    return;
  }
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
}

GVariant* GtkTrayIcon::property(const std::string& name) {
  if (name == "Category") return g_variant_new_string(kCategory);
  if (name == "Id") return g_variant_new_string(options_.app_id.c_str());
  if (name == "Title") return g_variant_new_string(options_.product_name.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // Hosts that prefer a named icon would show it without the dot.
  if (name == "IconName") return g_variant_new_string(overlay_ ? "" : options_.app_id.c_str());
  if (name == "IconPixmap") return g_variant_ref(pixmaps_.get());
  if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(config_.menu_on_left_click ? TRUE : FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void GtkTrayIcon::activate(TrayIconEvent::Button button) {
  if (!config_.on_icon) return;
  // The protocol reports a finished click, never presses, moves or double clicks.
  const TrayIconEvent event{.kind = TrayIconEvent::Kind::Click, .button = button,
                            .state = TrayIconEvent::ButtonState::Up};
  try {
    config_.on_icon(event);
  } catch (...) {
  }
}

Status GtkTrayIcon::set_tooltip(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return fail("the tooltip is not UTF-8");
  tooltip_ = text;
  emit("NewToolTip");
  return ok();
}

Status GtkTrayIcon::set_checked(const std::string& entry_id, bool checked) {
  auto found = menu_items_.find(entry_id);
  if (found == menu_items_.end()) return fail("no menu entry " + entry_id);
  // Sends ItemsPropertiesUpdated to the hosts that show the menu.
  dbusmenu_menuitem_property_set_int(found->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                     checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                             : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  return ok();
}

Status GtkTrayIcon::set_overlay(const std::optional<RgbaImage>& overlay) {
  if (overlay && !pixbuf_from_rgba(*overlay)) return fail("the overlay's pixels do not match its size");
  overlay_ = overlay;
  rebuild_pixmaps();
  emit("NewIcon");
  return ok();
}

// ---------------------------------------------------------------------------------------------

Result<TrayIcon*> GtkTray::create(TrayIconConfig config) {
  if (config.id.empty()) return fail("a tray icon needs an identifier");
  if (icon_) return fail("the tray shows one icon, " + icon_->id());
  icon_ = std::make_unique<GtkTrayIcon>(options_, std::move(config));
  return static_cast<TrayIcon*>(icon_.get());
}

TrayIcon* GtkTray::find(const std::string& id) {
  if (icon_ && icon_->id() == id) return icon_.get();
  return nullptr;
}

}  // namespace zelk::platform::gtk
