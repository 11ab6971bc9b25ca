// The tray on Linux: a StatusNotifierItem on the session bus with a com.canonical.dbusmenu menu,
// registered with the StatusNotifierWatcher whenever one is there (at start-up, when one
// appears later, after it restarts). The bus is reached without waiting; the icon keeps its
// state meanwhile and shows it once it is there.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/icon_image.h"
#include "platform/gtk/tray_probe.h"
#include "platform/platform.h"
#include "platform/tray.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace zelk::platform::gtk {

inline void unref_variant(gpointer variant) { g_variant_unref(static_cast<GVariant*>(variant)); }

// The object paths the item and its menu are exported at.
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

// A menu label as dbusmenu shows it literally: "_" marks a mnemonic there, so it is doubled.
std::string dbusmenu_label(const std::string& label);

// The icon's pictures in the sizes hosts pick from, as the item's `IconPixmap` value.
GVariant* icon_pixmaps(GdkPixbuf* icon);

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(const BackendOptions& options, TrayIconConfig config);
  ~GtkTrayIcon() override;
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  const std::string& id() const override { return config_.id; }
  Status set_tooltip(const std::string& text) override;
  Status set_checked(const std::string& entry_id, bool checked) override;
  Status set_overlay(const std::optional<RgbaImage>& overlay) override;

  // The bus name the item is registered under; empty without a session bus.
  const std::string& bus_name() const { return bus_name_; }

  struct Bus;  // the D-Bus and menu callbacks
  friend struct Bus;

 private:
  void connected(GDBusConnection* connection);
  void build_menu();
  void rebuild_pixmaps();
  void register_with_watcher();
  void emit(const char* signal, GVariant* parameters = nullptr);
  GVariant* property(const std::string& name);
  void activate(TrayIconEvent::Button button);

  BackendOptions options_;
  TrayIconConfig config_;
  std::string tooltip_;

  PixbufPtr plain_icon_;  // null without a picture
  std::optional<RgbaImage> overlay_;
  GObjectPtr<GVariant, unref_variant> pixmaps_;  // a(iiay), floating reference sunk

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> connection_;
  std::string bus_name_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;

  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::map<std::string, DbusmenuMenuitem*> menu_items_;  // held by the root
};

class GtkTray final : public Tray {
 public:
  explicit GtkTray(const BackendOptions& options) : options_(options) {}

  bool host_available() const override { return probe_.host_available(); }
  Result<TrayIcon*> create(TrayIconConfig config) override;
  TrayIcon* find(const std::string& id) override;

 private:
  BackendOptions options_;
  GtkTrayProbe probe_;
  // One icon: the item's object path is fixed by the protocol.
  std::unique_ptr<GtkTrayIcon> icon_;
};

}  // namespace zelk::platform::gtk
