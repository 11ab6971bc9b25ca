// The tray: the icon "main" with its menu, and what each menu choice and each click does.
#include "src/window/tray.h"

#include "src/app/app.h"
#include "src/page/embedded_files.h"
#include "src/app/texts.h"
#include "src/window/window_lifecycle.h"
#include "src/updater/updater.h"

namespace zelk {

namespace {

using Entry = platform::TrayMenuEntry;

// A failed read counts as not registered.
bool autostart_registered(App& app) { return app.platform().launch_at_login->is_enabled().value_or(false); }

// Goes by what the facility reports, not by the mark in the menu, and reads it again after the
// change. A failed first read counts as off, so the click then tries to switch the launch on.
void toggle_autostart(App& app) {
  auto& launch = *app.platform().launch_at_login;
  const auto registered = launch.is_enabled();
  // The outcome of the change is not looked at: the mark shows what the facility reports now.
  if (registered.value_or(false)) {
    (void)launch.disable();
  } else {
    (void)launch.enable();
  }
  // After a failed enable the second read still says off, and the mark is set back to match.
  // Without an icon there is no mark to set.
  if (platform::TrayIcon* icon = app.platform().tray->find(std::string(kTrayIconId)))
    (void)icon->set_checked(std::string(kTrayAutostartId), autostart_registered(app));
}

}  // namespace

// Any tag other than exactly "windows" gets the general label, an unknown one included.
std::string_view autostart_label(std::string_view os_tag) {
  return os_tag == "windows" ? texts::kTrayAutostartWindows : texts::kTrayAutostartOther;
}

// on_tray_menu_event compares these same identifiers: an entry added here without a branch there
// does nothing when chosen.
std::vector<Entry> tray_menu(bool autostart_on, std::string_view os_tag) {
  return {
      Entry{.kind = Entry::Kind::Item, .id = std::string(kTrayOpenId), .label = std::string(texts::kTrayOpen)},
      Entry{.kind = Entry::Kind::CheckItem,
            .id = std::string(kTrayAutostartId),
            .label = std::string(autostart_label(os_tag)),
            .checked = autostart_on},
      Entry{.kind = Entry::Kind::Item, .id = std::string(kTrayUpdateId), .label = std::string(texts::kTrayUpdate)},
      Entry{.kind = Entry::Kind::Separator, .id = {}, .label = {}},
      Entry{.kind = Entry::Kind::Item, .id = std::string(kTrayQuitId), .label = std::string(texts::kTrayQuit)},
  };
}

platform::Status build_tray(App& app) {
  auto& platform = app.platform();
  // Read before the icon is made, so the menu starts with the right mark. The two handlers below
  // keep a reference to App, which must outlive the icon.
  const bool autostart_on = autostart_registered(app);
  platform::TrayIconConfig config{
      .id = std::string(kTrayIconId),
      .tooltip = std::string(texts::kTrayTooltip),
      .image_png = embedded_icon_png(),
      .menu = tray_menu(autostart_on, platform.windows->runtime().os_tag),
      .menu_on_left_click = false,
      .on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); },
      .on_icon = [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); },
  };
  ZELK_TRY(platform.tray->create(std::move(config)));
  return platform::ok();
}

void on_tray_menu_event(App& app, const std::string& id) {
  if (id == kTrayOpenId) {
    show_main_window(app);
  } else if (id == kTrayAutostartId) {
    toggle_autostart(app);
  } else if (id == kTrayUpdateId) {
    // A check already running makes this do nothing, and nothing is shown.
    (void)updater::start_manual_check(app);
  } else if (id == kTrayQuitId) {
    // The program may still be running afterwards: the page can refuse to be left, and the quit is
    // then called off.
    quit_program(app);
  }
}

void on_tray_icon_event(App& app, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  // Acts on the release only; reacting to the press as well would show the window twice for one
  // click.
  const bool left_click =
      event.kind == Event::Kind::Click && event.button == Event::Button::Left && event.state == Event::ButtonState::Up;
  // Select counts whatever the button fields say.
  if (left_click || event.kind == Event::Kind::Select) show_main_window(app);
}

}  // namespace zelk
