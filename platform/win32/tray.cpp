// The notification-area icon, its menu and its balloons.
#include "platform/win32/tray.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/win32/error_text.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"ZELK-tray";
constexpr std::uint32_t kIconSize = 32;

// `text` in a fixed wide buffer, cut at a whole character when too long.
template <std::size_t N>
void copy_text(wchar_t (&out)[N], const std::string& text) {
  std::wstring wide = widen(text);
  if (wide.size() >= N) {
    wide.resize(N - 1);
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = L'\0';
}

void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

}  // namespace

POINT anchor_point(WPARAM anchor) {
  // Signed: a screen left of or above the main one has negative coordinates.
  return POINT{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
}

HMENU build_menu(const std::vector<TrayMenuEntry>& entries) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TrayMenuEntry& entry = entries[i];
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // Shown as it is: an "&" is no mnemonic.
    std::wstring label;
    for (wchar_t c : widen(entry.label)) {
      if (c == L'&') label.push_back(L'&');
      label.push_back(c);
    }
    UINT flags = MF_STRING;
    if (!entry.enabled) flags |= MF_GRAYED;
    if (entry.kind == TrayMenuEntry::Kind::CheckItem && entry.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, i + 1, label.c_str());
  }
  return menu;
}

Win32TrayIcon::Win32TrayIcon(TrayIconConfig config) : config_(std::move(config)) {
  register_class();
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  picture_ = decode_png(config_.image_png, kIconSize);
  if (picture_) icon_ = icon_from_rgba(*picture_);
  // A top-level window that is never shown: message-only windows do not hear TaskbarCreated.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    created_ = fail("cannot create the tray icon's window: " + error_text(GetLastError()));
    return;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32TrayIcon::window_proc));
  // Without a notification area now, the icon comes with the taskbar's TaskbarCreated.
  add();
}

Win32TrayIcon::~Win32TrayIcon() {
  if (window_ != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void Win32TrayIcon::fill(NOTIFYICONDATAW& data, UINT flags) const {
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_ ? icon_.get() : LoadIconW(nullptr, IDI_APPLICATION);
  copy_text(data.szTip, config_.tooltip);
}

bool Win32TrayIcon::add() {
  NOTIFYICONDATAW data{};
  fill(data, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // A notification area that still lists the icon (TaskbarCreated without a restart): the
    // entry is made anew.
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  ++times_added_;
  return true;
}

Status Win32TrayIcon::modify(UINT flags) {
  NOTIFYICONDATAW data{};
  fill(data, flags);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the notification area refused the icon");
  return ok();
}

Status Win32TrayIcon::set_tooltip(const std::string& text) {
  config_.tooltip = text;
  return modify(NIF_TIP | NIF_SHOWTIP);
}

Status Win32TrayIcon::set_checked(const std::string& entry_id, bool checked) {
  for (auto& entry : config_.menu) {
    if (entry.id == entry_id && entry.kind == TrayMenuEntry::Kind::CheckItem) {
      entry.checked = checked;  // the menu is built when it opens
      return ok();
    }
  }
  return fail("no check item " + entry_id);
}

Status Win32TrayIcon::set_overlay(const std::optional<RgbaImage>& overlay) {
  if (!picture_) return fail("the icon has no picture to draw on");
  UniqueIcon icon = icon_from_rgba(overlay ? with_overlay(*picture_, *overlay) : *picture_);
  if (!icon) return fail("cannot make the icon");
  icon_ = std::move(icon);
  return modify(NIF_ICON);
}

Status Win32TrayIcon::show_balloon(const std::string& title, const std::string& body, std::function<void()> on_click) {
  NOTIFYICONDATAW data{};
  fill(data, NIF_INFO);
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, body);
  data.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the notification area refused the notification");
  on_balloon_click_ = std::move(on_click);
  return ok();
}

void Win32TrayIcon::show_menu(POINT at) {
  HMENU menu = build_menu(config_.menu);
  if (menu == nullptr) return;
  // The menu closes when the user clicks elsewhere only while its window is in front.
  SetForegroundWindow(window_);
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr));
  DestroyMenu(menu);
  PostMessageW(window_, WM_NULL, 0, 0);
  if (command >= 1 && command <= config_.menu.size() && config_.on_menu)
    config_.on_menu(config_.menu[command - 1].id);
}

void Win32TrayIcon::on_callback(UINT event, WPARAM anchor) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  using State = TrayIconEvent::ButtonState;
  auto report = [&](TrayIconEvent e) {
    if (config_.on_icon) config_.on_icon(e);
  };
  switch (event) {
    case WM_LBUTTONDOWN: report({Kind::Click, Button::Left, State::Down}); break;
    case WM_LBUTTONUP:
      report({Kind::Click, Button::Left, State::Up});
      if (config_.menu_on_left_click) show_menu(anchor_point(anchor));
      break;
    case WM_RBUTTONDOWN: report({Kind::Click, Button::Right, State::Down}); break;
    case WM_RBUTTONUP: report({Kind::Click, Button::Right, State::Up}); break;
    case WM_MBUTTONDOWN: report({Kind::Click, Button::Middle, State::Down}); break;
    case WM_MBUTTONUP: report({Kind::Click, Button::Middle, State::Up}); break;
    case WM_LBUTTONDBLCLK: report({Kind::DoubleClick, Button::Left, State::Up}); break;
    case WM_MOUSEMOVE: report({Kind::Move}); break;
    case NIN_POPUPOPEN: report({Kind::Enter}); break;
    case NIN_POPUPCLOSE: report({Kind::Leave}); break;
    case NIN_SELECT:
    case NIN_KEYSELECT: report({Kind::Select}); break;
    // The context key, Shift+F10 and the right click: the menu stands at the icon the shell
    // names, which is where the pointer is only for a click.
    case WM_CONTEXTMENU: show_menu(anchor_point(anchor)); break;
    case NIN_BALLOONUSERCLICK:
      if (on_balloon_click_) on_balloon_click_();
      break;
    default: break;
  }
}

LRESULT CALLBACK Win32TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    try {
      if (message == kCallbackMessage && HIWORD(lparam) == kIconId) {
        self->on_callback(LOWORD(lparam), wparam);
        return 0;
      }
      if (message == self->taskbar_created_ && message != 0) {
        self->add();
        return 0;
      }
    } catch (...) {
      // Nothing crosses the window procedure.
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Tray::host_available() const { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

Result<TrayIcon*> Win32Tray::create(TrayIconConfig config) {
  if (config.id.empty()) return fail("a tray icon needs an identifier");
  if (find(config.id) != nullptr) return fail("the tray icon " + config.id + " exists already");
  auto icon = std::make_unique<Win32TrayIcon>(std::move(config));
  ZELK_TRY(icon->created());
  icons_.push_back(std::move(icon));
  return icons_.back().get();
}

TrayIcon* Win32Tray::find(const std::string& id) {
  for (auto& icon : icons_)
    if (icon->id() == id) return icon.get();
  return nullptr;
}

Win32TrayIcon* Win32Tray::first_icon() { return icons_.empty() ? nullptr : icons_.front().get(); }

}  // namespace zelk::platform::win32
