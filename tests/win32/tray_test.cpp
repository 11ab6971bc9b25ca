// The tray icon's calls to the notification area under Wine, the shell's callbacks as the
// taskbar sends them, the menu as it is built, balloons as notifications, and icons with the
// badge drawn on.
#include "platform/win32/tray.h"

#include <gtest/gtest.h>
#include <optional>
#include <windows.h>

#include "platform/win32/notifications.h"
#include "platform/win32/text.h"
#include "src/page/embedded_files.h"

namespace zelk::platform::win32 {
namespace {

using Kind = TrayIconEvent::Kind;
using Button = TrayIconEvent::Button;
using State = TrayIconEvent::ButtonState;

// What the taskbar sends for an event on the icon (version 4: the event in the low word).
void shell_sends(const Win32TrayIcon& icon, UINT event) {
  // SendMessageW returns only after the icon's window has handled the message, so a test can look
  // at the recorded events straight afterwards. The icon's identifier goes in the high word of
  // lParam, and wParam carries the anchor point, here 10, 10.
  SendMessageW(icon.window(), Win32TrayIcon::kCallbackMessage, MAKEWPARAM(10, 10),
               MAKELPARAM(event, Win32TrayIcon::kIconId));
}

// The callback keeps the bare pointer, so the vector must still exist whenever an event is
// delivered.
TrayIconConfig config(std::vector<TrayIconEvent>* events) {
  TrayIconConfig c;
  c.id = "main";
  c.tooltip = "ZELK - 읽지 않은 메시지 3개";
  c.image_png = embedded_icon_png();
  // The order matters: the menu test finds entries by their place here, and the "&" in the last
  // label is there for its escaping check.
  c.menu = {{TrayMenuEntry::Kind::Item, "show", "ZELK 열기"},
            {TrayMenuEntry::Kind::CheckItem, "autostart", "로그인 시 실행", true, true},
            {TrayMenuEntry::Kind::Separator, "", ""},
            {TrayMenuEntry::Kind::Item, "quit", "종료 & 끝", false}};
  c.on_icon = [events](const TrayIconEvent& e) { events->push_back(e); };
  return c;
}

// An event as text: its kind, and for clicks the button and whether it went down or up.
std::string text(const TrayIconEvent& e) {
  // Button and state are left out for everything but clicks, so two events of another kind compare
  // equal whatever those fields hold.
  std::string out = std::to_string(static_cast<int>(e.kind));
  if (e.kind == Kind::Click) out += "/" + std::to_string(static_cast<int>(e.button)) + "/" + std::to_string(static_cast<int>(e.state));
  return out;
}
std::vector<std::string> texts(const std::vector<TrayIconEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(text(e));
  return out;
}

TEST(Win32Tray, TheIconIsAddedAgainWhenTheTaskbarRestartsAndReportsTheShellsEvents) {
  Win32Tray tray;
  std::vector<TrayIconEvent> events;
  auto made = tray.create(config(&events));
  ASSERT_TRUE(made) << made.error();
  auto* icon = tray.first_icon();
  ASSERT_EQ(icon, *made);
  EXPECT_EQ(tray.find("main"), icon);
  EXPECT_EQ(tray.find("other"), nullptr);
  EXPECT_FALSE(tray.create(config(&events)));  // the identifier is in use
  EXPECT_FALSE(tray.create({}));
  // The two refused calls added nothing to the notification area.
  EXPECT_EQ(icon->times_added(), 1);

  // The shell announces a new taskbar with this registered message. The new taskbar knows none of
  // the old icons, so the icon has to be added a second time.
  SendMessageW(icon->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(icon->times_added(), 2);

  // The notification area's tip field holds 128 UTF-16 units with the terminator. This text has
  // over 200, and setting it must still succeed.
  EXPECT_TRUE(icon->set_tooltip("ZELK - 읽지 않은 메시지 99개 이상, 아주 긴 설명이 이어집니다 " + std::string(200, 'x')));
  EXPECT_TRUE(icon->set_checked("autostart", false));
  EXPECT_FALSE(icon->set_checked("show", true));  // not a check item

  shell_sends(*icon, WM_LBUTTONDOWN);
  shell_sends(*icon, WM_LBUTTONUP);
  shell_sends(*icon, WM_RBUTTONUP);
  shell_sends(*icon, WM_LBUTTONDBLCLK);
  shell_sends(*icon, WM_MOUSEMOVE);
  shell_sends(*icon, NIN_POPUPOPEN);
  shell_sends(*icon, NIN_POPUPCLOSE);
  // Choosing the icon by mouse and by keyboard are two messages but one kind of event.
  shell_sends(*icon, NIN_SELECT);
  shell_sends(*icon, NIN_KEYSELECT);
  EXPECT_EQ(texts(events), texts({{Kind::Click, Button::Left, State::Down},
                                   {Kind::Click, Button::Left, State::Up},
                                   {Kind::Click, Button::Right, State::Up},
                                   {Kind::DoubleClick, Button::Left, State::Up},
                                   {Kind::Move, Button::Left, State::Up},
                                   {Kind::Enter, Button::Left, State::Up},
                                   {Kind::Leave, Button::Left, State::Up},
                                   {Kind::Select, Button::Left, State::Up},
                                   {Kind::Select, Button::Left, State::Up}}));
}

TEST(Win32Tray, TheIconsAnchorIsASignedScreenPoint) {
  // Screens left of or above the main one have negative coordinates.
  const POINT cases[] = {{300, 500}, {0, 0}, {-1280, 20}, {-5, -700}, {32767, -32768}};
  for (const POINT& point : cases) {
    // Each coordinate travels as 16 bits and must be sign-extended when read: -1280 is sent as
    // 0xFB00, which would otherwise come back as 64256. The last case takes both ends of the
    // signed range.
    const POINT anchor = anchor_point(MAKEWPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    EXPECT_EQ(anchor.x, point.x);
    EXPECT_EQ(anchor.y, point.y);
  }
}

TEST(Win32Tray, TheMenuIsBuiltAsConfigured) {
  std::vector<TrayIconEvent> events;
  const auto entries = config(&events).menu;
  HMENU menu = build_menu(entries);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  // Commands are numbered from 1 by place in the list, separators counted, so "quit", the fourth
  // entry, is command 4.
  auto state = [&](UINT command) { return GetMenuState(menu, command, MF_BYCOMMAND); };
  EXPECT_EQ(state(1) & (MF_CHECKED | MF_GRAYED), 0u);
  EXPECT_EQ(state(2) & MF_CHECKED, UINT(MF_CHECKED));
  // Looked up by position, which counts from 0, so 2 is the third entry.
  EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  EXPECT_EQ(state(4) & MF_GRAYED, UINT(MF_GRAYED));
  wchar_t label[64];
  GetMenuStringW(menu, 1, label, 64, MF_BYCOMMAND);
  EXPECT_EQ(narrow(label), "ZELK 열기");
  // Windows takes a single "&" in a label as the mark of an access key and draws "&&" as one.
  // GetMenuStringW gives the stored text, so the doubling is visible here.
  GetMenuStringW(menu, 4, label, 64, MF_BYCOMMAND);
  EXPECT_EQ(narrow(label), "종료 && 끝");  // an "&" shown as it is
  // Windows frees only menus that belong to a window, so this one has to be destroyed by hand.
  DestroyMenu(menu);
}

// The outcome of a show, which the balloon tells before show returns.
std::optional<Status> show_now(Win32Notifications& notifications, const Notification& notification) {
  // Stays empty if the callback has not run by the time show returns, which lets callers tell "no
  // answer" from a failed status. The callback refers to this local, so it must not run later.
  std::optional<Status> outcome;
  notifications.show(notification, [&outcome](Status status) { outcome = std::move(status); });
  return outcome;
}

TEST(Win32Notifications, ABalloonOfTheIconAndAClickOnItIsATap) {
  Win32Tray tray;
  Win32Notifications notifications(tray);
  auto without_icon = show_now(notifications, {"제목", "본문", {}});
  ASSERT_TRUE(without_icon);
  EXPECT_FALSE(*without_icon);  // no icon yet
  std::vector<TrayIconEvent> events;
  ASSERT_TRUE(tray.create(config(&events)));
  std::vector<NotificationAction> actions;
  notifications.set_action_listener([&](const NotificationAction& a) { actions.push_back(a); });
  auto first = show_now(notifications, {"새 메시지", "안녕하세요", {{"url", "\"/chat/7\""}}});
  ASSERT_TRUE(first && *first);
  // Longer than the 256 units a balloon's text field holds, yet showing it must succeed.
  auto second = show_now(notifications, {"새 메시지", std::string(400, 'x'), {{"url", "\"/chat/8\""}}});
  ASSERT_TRUE(second && *second);
  // The click message names the icon but no notification, so the tap can only be matched to the
  // latest balloon.
  shell_sends(*tray.first_icon(), NIN_BALLOONUSERCLICK);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].action, "tap");
  ASSERT_TRUE(actions[0].extra);
  EXPECT_EQ(actions[0].extra->at("url"), "\"/chat/8\"");  // the last one shown
}

TEST(IconImage, ThePictureWithTheBadgeDrawnOn) {
  auto picture = decode_png(embedded_icon_png(), 32);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->pixels.size(), 32u * 32u * 4u);
  EXPECT_FALSE(decode_png("not a picture", 32));
  EXPECT_FALSE(decode_png("", 32));

  // Four bytes a pixel in the order red, green, blue, alpha, starting fully clear.
  RgbaImage dot{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0)};
  for (std::size_t i = 0; i < dot.pixels.size(); i += 4) {
    dot.pixels[i] = 255;      // red
    dot.pixels[i + 3] = 255;  // opaque
  }
  // Byte 3 is the alpha of the dot's top left pixel. Its red stays 255, so drawing that ignored
  // alpha would show up at 24, 24.
  dot.pixels[3] = 0;  // one clear pixel: the picture shows through
  const RgbaImage badged = with_overlay(*picture, dot);
  auto at = [&](const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return std::vector<std::uint8_t>(image.pixels.begin() + i, image.pixels.begin() + i + 4);
  };
  // The dot lies in the bottom right corner: 32 - 8 = 24, so it covers columns and rows 24 to 31.
  // Column 23, checked below, is the first one left of it and must be unchanged.
  EXPECT_EQ(at(badged, 31, 31), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(at(badged, 24, 24), at(*picture, 24, 24));  // the clear pixel
  EXPECT_EQ(at(badged, 0, 0), at(*picture, 0, 0));
  EXPECT_EQ(at(badged, 23, 31), at(*picture, 23, 31));
  EXPECT_TRUE(icon_from_rgba(badged));
  // An image without size or pixels gives no icon.
  EXPECT_FALSE(icon_from_rgba({}));
}

}  // namespace
}  // namespace zelk::platform::win32
