// Passive key grabs over XCB. A grab is asked for by keycode (a `code` is a physical key), once
// for every combination of the lock modifiers; checked requests tell at once whether another
// client holds one of them. Detectable auto-repeat is asked for on this connection, so a held
// key sends repeated presses and a single release.
#include "platform/gtk/x11_shortcuts.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/gtk/shortcut_keys.h"

// The XKB header names a member `explicit`, which C++ reserves; it is renamed while the header
// is read, after every other header.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace zelk::platform::gtk {

namespace {

// Keysyms that tell which modifier bit a key sets.
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kScrollLock = 0xff14;
constexpr xcb_keysym_t kAltLeft = 0xffe9;
constexpr xcb_keysym_t kAltRight = 0xffea;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
  return Reply<T>(reply, &std::free);
}

}  // namespace

X11Shortcuts::X11Shortcuts(Report report) : report_(std::move(report)) {}

X11Shortcuts::~X11Shortcuts() {
  if (connection_) {
    for (const Grabbed& g : grabbed_) ungrab_variants(g.grab, g.variants);
    xcb_flush(connection_.get());
  }
  disconnect();
}

Status X11Shortcuts::connect() {
  if (connection_) return ok();
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get())) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open the X display ") +
                (display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)"));
  }
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return fail("the X display has no such screen");
  root_ = screens.data->root;
  min_keycode_ = setup->min_keycode;
  max_keycode_ = setup->max_keycode;

  // Without XKB a request to it would close the connection, so its presence is checked first.
  // Where it is missing, the key reports tell repeats from releases by their timestamps.
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection.get(), &xcb_xkb_id);
  if (xkb != nullptr && xkb->present) {
    auto use = owned(xcb_xkb_use_extension_reply(
        connection.get(), xcb_xkb_use_extension(connection.get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (use && use->supported) {
      auto flags = owned(xcb_xkb_per_client_flags_reply(
          connection.get(),
          xcb_xkb_per_client_flags(connection.get(), XCB_XKB_ID_USE_CORE_KBD,
                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
          nullptr));
    }
  }

  connection_ = std::move(connection);
  learn_modifiers();
  watch_ = g_unix_fd_add(xcb_get_file_descriptor(connection_.get()),
                         static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &X11Shortcuts::on_readable, this);
  return ok();
}

// Which modifier bits Alt, Num Lock and Scroll Lock set on this keyboard (usually Mod1, Mod2
// and none).
void X11Shortcuts::learn_modifiers() {
  xcb_connection_t* c = connection_.get();
  auto modifiers = owned(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  auto keyboard = owned(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, min_keycode_, static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1)),
      nullptr));
  if (!modifiers || !keyboard) return;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
  const int keysym_count = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
  const int per_modifier = modifiers->keycodes_per_modifier;
  const int per_keycode = keyboard->keysyms_per_keycode;

  std::uint16_t alt = 0, num_lock = 0, scroll_lock = 0;
  // Shift, Lock and Control (bits 0–2) have fixed meanings; the others are assigned by keysym.
  for (int modifier = 3; modifier < 8; ++modifier) {
    const auto bit = static_cast<std::uint16_t>(1u << modifier);
    for (int j = 0; j < per_modifier; ++j) {
      const xcb_keycode_t keycode = keycodes[modifier * per_modifier + j];
      if (keycode < min_keycode_ || keycode > max_keycode_) continue;
      for (int k = 0; k < per_keycode; ++k) {
        const int index = (keycode - min_keycode_) * per_keycode + k;
        if (index >= keysym_count) break;
        const xcb_keysym_t sym = keysyms[index];
        if ((sym == kAltLeft || sym == kAltRight) && alt == 0) alt = bit;
        if (sym == kNumLock) num_lock |= bit;
        if (sym == kScrollLock) scroll_lock |= bit;
      }
    }
  }
  if (alt != 0) alt_mask_ = alt;
  lock_bits_ = static_cast<std::uint16_t>((XCB_MOD_MASK_LOCK | num_lock | scroll_lock) & ~alt_mask_);
  reports_.set_lock_bits(lock_bits_);
}

Status X11Shortcuts::grab(const Shortcut& shortcut) {
  ZELK_TRY(connect());
  xcb_connection_t* c = connection_.get();

  // Keycode 0 would grab every key.
  const std::uint32_t keycode = x11_keycode(shortcut.key);
  if (shortcut.key == 0 || keycode < min_keycode_ || keycode > max_keycode_)
    return fail("the key is not on this display's keyboard");

  std::uint16_t modifiers = 0;
  if (shortcut.modifiers & kShortcutShift) modifiers |= XCB_MOD_MASK_SHIFT;
  if (shortcut.modifiers & kShortcutCtrl) modifiers |= XCB_MOD_MASK_CONTROL;
  if (shortcut.modifiers & kShortcutAlt) modifiers |= alt_mask_;
  const X11Grab grab{.shortcut = shortcut, .keycode = static_cast<std::uint8_t>(keycode), .modifiers = modifiers};
  const auto variants = lock_variants(lock_bits_ & ~modifiers);

  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t variant : variants)
    cookies.push_back(xcb_grab_key_checked(c, 0, root_, modifiers | variant, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
  bool refused = false;
  for (xcb_void_cookie_t cookie : cookies) {
    if (auto error = owned(xcb_request_check(c, cookie))) refused = true;
  }
  // Waiting for the answers may have read events off the socket.
  drain_later();
  if (xcb_connection_has_error(c)) {
    disconnect();
    return fail("the X display closed the connection");
  }
  if (refused) {
    // Ungrabbing only ever releases this client's own grabs, so every variant can be undone.
    ungrab_variants(grab, variants);
    xcb_flush(c);
    return fail("another program holds this key combination");
  }
  grabbed_.push_back({grab, variants});
  reports_.add(grab);
  return ok();
}

Status X11Shortcuts::ungrab(const Shortcut& shortcut) {
  auto it = std::find_if(grabbed_.begin(), grabbed_.end(),
                         [&](const Grabbed& g) { return g.grab.shortcut.id == shortcut.id; });
  if (it == grabbed_.end()) return fail("not grabbed");
  if (connection_) {
    ungrab_variants(it->grab, it->variants);
    xcb_flush(connection_.get());
  }
  reports_.remove(shortcut.id);
  grabbed_.erase(it);
  return ok();
}

void X11Shortcuts::ungrab_variants(const X11Grab& grab, const std::vector<std::uint16_t>& variants) {
  for (std::uint16_t variant : variants)
    xcb_ungrab_key(connection_.get(), grab.keycode, root_, static_cast<std::uint16_t>(grab.modifiers | variant));
}

void X11Shortcuts::read_events() {
  if (!connection_) return;
  std::vector<X11KeyEvent> batch;
  while (auto event = owned(xcb_poll_for_event(connection_.get()))) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
    batch.push_back({.press = type == XCB_KEY_PRESS, .keycode = key->detail, .state = key->state, .time = key->time});
  }
  // The server is gone: the toolkit's own connection ends the program.
  if (xcb_connection_has_error(connection_.get())) disconnect();
  for (const ShortcutReport& r : reports_.feed(batch)) report_(r.shortcut, r.event);
}

void X11Shortcuts::drain_later() {
  if (drain_ == 0) drain_ = g_idle_add(&X11Shortcuts::on_drain, this);
}

void X11Shortcuts::disconnect() {
  if (watch_ != 0) g_source_remove(std::exchange(watch_, 0u));
  if (drain_ != 0) g_source_remove(std::exchange(drain_, 0u));
  connection_.reset();
}

gboolean X11Shortcuts::on_readable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<X11Shortcuts*>(data);
  try {
    self->read_events();
  } catch (...) {
  }
  // read_events may have disconnected, which removed this source already.
  return self->watch_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean X11Shortcuts::on_drain(gpointer data) {
  auto* self = static_cast<X11Shortcuts*>(data);
  self->drain_ = 0;
  try {
    self->read_events();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

}  // namespace zelk::platform::gtk
