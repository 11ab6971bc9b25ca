// Pasted images and dropped files as the page's own File objects. The engine is kept out of a
// drag of addresses from another program (it would show a dropped file as a file: page); the
// page gets the drag's events from here, with the files' bytes at the drop. Reading the files
// and the clipboard never waits in the loop, and a drop is limited in size.
#include "platform/gtk/page_files.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/gtk/dropped_file.h"

namespace zelk::platform::gtk {

namespace {

constexpr const char* kUriListTarget = "text/uri-list";

// Builds the event's DataTransfer in the page. `datas` are base64; `others` are addresses of a
// drop that are not local files.
constexpr const char* kDeliverScript = R"JS(
const {kind, names, types, datas, others, x, y} = JSON.parse(payload);
const dt = new DataTransfer();
for (let i = 0; i < names.length; i++) {
  const text = atob(datas[i]);
  const bytes = new Uint8Array(text.length);
  for (let j = 0; j < text.length; j++) bytes[j] = text.charCodeAt(j);
  dt.items.add(new File([bytes], names[i], {type: types[i]}));
}
if (others.length) {
  dt.setData('text/uri-list', others.join('\r\n'));
  dt.setData('text/plain', others.join('\n'));
}
if (kind === 'paste') {
  const target = document.activeElement || document.body || document.documentElement;
  target.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true, composed: true}));
} else {
  const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  target.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true, composed: true}));
}
)JS";

// A drag still on its way: the page sees that it carries files, not which (as elsewhere).
constexpr const char* kDragScript = R"JS(
const {kind, x, y} = JSON.parse(payload);
const dt = new DataTransfer();
Object.defineProperty(dt, 'types', {value: Object.freeze(['Files'])});
const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
target.dispatchEvent(new DragEvent(kind, {dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: kind !== 'dragleave', composed: true}));
)JS";

// JSON text of a string: file names and addresses come from outside the program.
std::string json_string(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      g_snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_strings(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(values[i]);
  }
  out += ']';
  return out;
}

std::string json_number(double value) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_dtostr(text, sizeof text, value);
}

// `payload` is g_malloc'ed and taken over: a drop's payload is the largest thing the program
// holds, and it is not copied again on its way.
void run_in_page(GtkWidget* view, const char* body, gchar* payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_take_string(payload));
  GVariant* args = g_variant_builder_end(&builder);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body, -1, args, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void run_in_page(GtkWidget* view, const char* body, const std::string& payload) {
  run_in_page(view, body, g_strndup(payload.data(), payload.size()));
}

double zoom_of(GtkWidget* view) {
  const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
  return zoom > 0 ? zoom : 1.0;
}

struct Reply {
  std::shared_ptr<bool> alive;
  PageFiles* self;
};

std::string display_name(const std::string& path) {
  // The page's File names are text, whatever bytes the file system's name holds.
  g_autofree gchar* name = g_filename_display_basename(path.c_str());
  return name != nullptr ? name : "";
}

std::string mime_type(const std::string& name) {
  g_autofree gchar* content_type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  g_autofree gchar* mime = content_type != nullptr ? g_content_type_get_mime_type(content_type) : nullptr;
  std::string type = mime != nullptr ? mime : "";
  if (type == "application/octet-stream") type.clear();  // not known: no type, as elsewhere
  return type;
}

// The files of one drop, each read on a thread of its own so that one that stalls (a hung
// network share) holds up neither the others nor the loop. Shared by the threads and the
// loop; what the threads touch is guarded by `mutex`.
struct DropLoad {
  std::shared_ptr<bool> alive;  // the loop's side only
  PageFiles* self = nullptr;
  std::vector<std::string> others;
  guint timeout = 0;

  std::function<bool(std::uint64_t, std::uint64_t)> take;
  std::mutex mutex;
  std::uint64_t taken = 0;  // what the files said to be, of those taken so far
  std::vector<std::optional<PageFiles::File>> files;
  std::size_t unread = 0;
  bool delivered = false;
};

// On the loop, once every file is read or the wait is over; whichever comes first delivers.
void deliver(const std::shared_ptr<DropLoad>& load) {
  std::vector<PageFiles::File> files;
  {
    std::lock_guard lock(load->mutex);
    if (load->delivered) return;
    load->delivered = true;
    for (auto& file : load->files)
      if (file) files.push_back(std::move(*file));
    load->files.clear();
  }
  if (load->timeout != 0) g_source_remove(std::exchange(load->timeout, 0u));
  if (*load->alive) load->self->deliver_drop(std::move(files), std::move(load->others));
}

gboolean deliver_on_loop(gpointer data) {
  deliver(*static_cast<std::shared_ptr<DropLoad>*>(data));
  return G_SOURCE_REMOVE;
}

gboolean wait_over(gpointer data) {
  auto& load = *static_cast<std::shared_ptr<DropLoad>*>(data);
  load->timeout = 0;
  deliver(load);
  return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<std::shared_ptr<DropLoad>*>(data); }

void read_in_thread(std::shared_ptr<DropLoad> load, std::size_t index, std::string path) {
  DroppedFile read = read_dropped_file(path, [&load](std::uint64_t size) {
    std::lock_guard lock(load->mutex);
    if (load->delivered || !load->take || !load->take(size, load->taken)) return false;
    load->taken += size;
    return true;
  });
  std::optional<PageFiles::File> file;
  if (read.outcome == DroppedFile::Outcome::Taken) {
    std::string name = display_name(path);
    std::string type = mime_type(name);
    file = PageFiles::File{std::move(name), std::move(type), std::move(read.bytes)};
  }
  std::lock_guard lock(load->mutex);
  if (load->delivered) return;
  load->files[index] = std::move(file);
  if (--load->unread == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_on_loop, new std::shared_ptr<DropLoad>(load), forget);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Signal shims.

namespace {

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<PageFiles*>(data)->key_pressed(event) ? TRUE : FALSE;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return static_cast<PageFiles*>(data)->drag_motion(context, x, y, time) ? TRUE : FALSE;
}

void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<PageFiles*>(data);
  self->drag_leave();
  (void)view;
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return static_cast<PageFiles*>(data)->drag_drop(context, x, y, time) ? TRUE : FALSE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  if (static_cast<PageFiles*>(data)->drag_data(context, selection, time))
    g_signal_stop_emission_by_name(view, "drag-data-received");
}

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) { static_cast<PageFiles*>(data)->clipboard_changed(); }

void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  if (*reply->alive) {
    std::string image_target;
    for (gint i = 0; i < count && image_target.empty(); ++i) {
      g_autofree gchar* name = gdk_atom_name(atoms[i]);
      if (name != nullptr && g_strcmp0(name, "image/png") == 0) image_target = name;
    }
    const bool image = count > 0 && gtk_targets_include_image(atoms, count, FALSE);
    const bool text = count > 0 && gtk_targets_include_text(atoms, count);
    reply->self->clipboard_targets(image, text, image_target);
  }
  delete reply;
}

void on_png(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  gint length = 0;
  const guchar* bytes = selection != nullptr ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
  if (*reply->alive && bytes != nullptr && length > 0)
    reply->self->deliver_paste("image/png", std::string(reinterpret_cast<const char*>(bytes), length));
  delete reply;
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  gchar* buffer = nullptr;
  gsize length = 0;
  if (*reply->alive && pixbuf != nullptr && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr)) {
    reply->self->deliver_paste("image/png", std::string(buffer, length));
    g_free(buffer);
  }
  delete reply;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PageFiles::PageFiles(GtkWidget* view, Take take, unsigned wait_seconds)
    : view_(view), take_(std::move(take)), wait_seconds_(wait_seconds), alive_(std::make_shared<bool>(true)) {
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
  g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", G_CALLBACK(on_owner_change), this);
  clipboard_changed();
}

PageFiles::~PageFiles() {
  *alive_ = false;
  g_clear_object(&drag_);
  g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void PageFiles::clipboard_changed() {
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, new Reply{alive_, this});
}

void PageFiles::clipboard_targets(bool image, bool text, const std::string& image_target) {
  clipboard_image_ = image;
  clipboard_text_ = text;
  image_target_ = image_target;
}

// Ctrl+V or Shift+Insert with an image alone on the clipboard (what a screenshot tool leaves):
// the engine would paste nothing, so the page's paste event carries the image instead. With
// text there, the engine pastes as it does.
bool PageFiles::key_pressed(GdkEventKey* event) {
  const guint modifiers = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const bool paste = (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) ||
                     (modifiers == GDK_SHIFT_MASK && event->keyval == GDK_KEY_Insert);
  if (!paste || !clipboard_image_ || clipboard_text_) return false;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!image_target_.empty()) {
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern(image_target_.c_str(), FALSE), on_png,
                                   new Reply{alive_, this});
  } else {
    gtk_clipboard_request_image(clipboard, on_image, new Reply{alive_, this});
  }
  return true;
}

void PageFiles::deliver_paste(const std::string& type, const std::string& bytes) {
  if (view_ == nullptr || !take_ || !take_(bytes.size(), 0)) return;
  g_autofree gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  run_in_page(view_, kDeliverScript,
              "{\"kind\":\"paste\",\"names\":[\"image.png\"],\"types\":" + json_strings({type}) +
                  ",\"datas\":[\"" + std::string(data) + "\"],\"others\":[],\"x\":0,\"y\":0}");
}

bool PageFiles::is_outside_file_drag(GdkDragContext* context) const {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    g_autofree gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
    if (g_strcmp0(name, kUriListTarget) == 0) return true;
  }
  return false;
}

void PageFiles::dispatch(const char* kind, double x, double y) {
  run_in_page(view_, kDragScript,
              "{\"kind\":" + json_string(kind) + ",\"x\":" + json_number(x) + ",\"y\":" + json_number(y) + "}");
}

bool PageFiles::drag_motion(GdkDragContext* context, int x, int y, unsigned time) {
  if (context != drag_) {
    // Held, so that a later drag's context cannot take its address.
    if (drag_ != nullptr) g_object_unref(drag_);
    drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    dragging_ = false;
    drop_pending_ = false;
  }
  if (!dragging_ && !is_outside_file_drag(context)) return false;
  const double zoom = zoom_of(view_);
  if (!dragging_) {
    dragging_ = true;
    dispatch("dragenter", x / zoom, y / zoom);
  }
  dispatch("dragover", x / zoom, y / zoom);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return true;
}

// GTK reports a leave before every drop as well: the page hears of it only when no drop
// follows at once.
void PageFiles::drag_leave() {
  if (!dragging_) return;
  g_signal_stop_emission_by_name(view_, "drag-leave");
  auto* reply = new Reply{alive_, this};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Reply*>(data);
        if (*r->alive && r->self->dragging_ && !r->self->drop_pending_) {
          r->self->dragging_ = false;
          r->self->dispatch("dragleave", 0, 0);
        }
        return G_SOURCE_REMOVE;
      },
      reply, [](gpointer data) { delete static_cast<Reply*>(data); });
}

bool PageFiles::drag_drop(GdkDragContext* context, int x, int y, unsigned time) {
  if (!dragging_ || context != drag_) return false;
  drop_pending_ = true;
  const double zoom = zoom_of(view_);
  drop_x_ = x / zoom;
  drop_y_ = y / zoom;
  gtk_drag_get_data(view_, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return true;
}

bool PageFiles::drag_data(GdkDragContext* context, GtkSelectionData* selection, unsigned time) {
  if (!drop_pending_ || context != drag_) return false;
  drop_pending_ = false;
  dragging_ = false;
  g_clear_object(&drag_);
  g_auto(GStrv) uris = selection != nullptr ? gtk_selection_data_get_uris(selection) : nullptr;
  gtk_drag_finish(context, uris != nullptr, FALSE, time);
  auto load = std::make_shared<DropLoad>();
  load->alive = alive_;
  load->self = this;
  load->take = take_;
  std::vector<std::string> paths;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) {
      paths.emplace_back(path);
    } else {
      g_autofree gchar* text = g_utf8_make_valid(*uri, -1);
      load->others.emplace_back(text);
    }
  }
  if (paths.empty()) {
    deliver(load);
    return true;
  }
  load->files.resize(paths.size());
  load->unread = paths.size();
  load->timeout = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, wait_seconds_, wait_over,
                                             new std::shared_ptr<DropLoad>(load), forget);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    try {
      std::thread(read_in_thread, load, i, std::move(paths[i])).detach();
    } catch (const std::system_error&) {
      // No thread to be had: that file is left out.
      std::lock_guard lock(load->mutex);
      if (--load->unread == 0)
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_on_loop, new std::shared_ptr<DropLoad>(load), forget);
    }
  }
  return true;
}

void PageFiles::deliver_drop(std::vector<File> files, std::vector<std::string> others) {
  if (view_ == nullptr) return;
  std::vector<std::string> names, types;
  for (const auto& file : files) {
    names.push_back(file.name);
    types.push_back(file.type);
  }
  // Each file's bytes go as soon as they are in the payload, so that the drop is held about
  // once (as base64) rather than several times over.
  GString* payload = g_string_new(nullptr);
  g_string_append(payload, ("{\"kind\":\"drop\",\"names\":" + json_strings(names) + ",\"types\":" +
                            json_strings(types) + ",\"datas\":[").c_str());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) g_string_append_c(payload, ',');
    g_string_append_c(payload, '"');
    g_autofree gchar* data =
        g_base64_encode(reinterpret_cast<const guchar*>(files[i].bytes.data()), files[i].bytes.size());
    std::string().swap(files[i].bytes);
    g_string_append(payload, data);
    g_string_append_c(payload, '"');
  }
  g_string_append(payload, ("],\"others\":" + json_strings(others) + ",\"x\":" + json_number(drop_x_) +
                            ",\"y\":" + json_number(drop_y_) + "}").c_str());
  run_in_page(view_, kDeliverScript, g_string_free(payload, FALSE));
}

}  // namespace zelk::platform::gtk
