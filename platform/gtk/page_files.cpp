// Pasted images and dropped files as the page's own File objects. The engine is kept out of a
// drag of addresses from another program (it would show a dropped file as a file: page); the
// page gets the drag's events from here, with the files' bytes at the drop. Reading the files
// and the clipboard never waits in the loop, and a drop is limited in size.
#include "platform/gtk/page_files.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace zelk::platform::gtk {

namespace {

// The most a drop hands the page, all files together; a file past it is left out.
constexpr gsize kMaxDropBytes = 64u * 1024 * 1024;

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

void run_in_page(GtkWidget* view, const char* body, const std::string& payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  GVariant* args = g_variant_builder_end(&builder);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body, -1, args, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

double zoom_of(GtkWidget* view) {
  const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
  return zoom > 0 ? zoom : 1.0;
}

struct Reply {
  std::shared_ptr<bool> alive;
  PageFiles* self;
};

// The files of one drop, read one after the other.
struct DropLoad {
  std::shared_ptr<bool> alive;
  PageFiles* self;
  std::vector<std::string> paths;
  std::size_t next = 0;
  gsize total = 0;
  std::vector<PageFiles::File> files;
  std::vector<std::string> others;
};

void load_next(DropLoad* load);

void on_file_loaded(GObject* source, GAsyncResult* result, gpointer data) {
  auto* load = static_cast<DropLoad*>(data);
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, nullptr)) {
    if (load->total + length <= kMaxDropBytes) {
      load->total += length;
      // The page's File names are text, whatever bytes the file system's name holds.
      g_autofree gchar* local = g_file_get_path(G_FILE(source));
      g_autofree gchar* name = local != nullptr ? g_filename_display_basename(local) : nullptr;
      g_autofree gchar* content_type = g_content_type_guess(name, nullptr, 0, nullptr);
      g_autofree gchar* mime = content_type != nullptr ? g_content_type_get_mime_type(content_type) : nullptr;
      std::string type = mime != nullptr ? mime : "";
      if (type == "application/octet-stream") type.clear();  // not known: no type, as elsewhere
      load->files.push_back({name != nullptr ? name : "", std::move(type), std::string(contents, length)});
    }
    g_free(contents);
  }
  g_object_unref(source);
  load_next(load);
}

void load_next(DropLoad* load) {
  if (!*load->alive) {
    delete load;
    return;
  }
  if (load->next >= load->paths.size()) {
    load->self->deliver_drop(std::move(load->files), std::move(load->others));
    delete load;
    return;
  }
  GFile* file = g_file_new_for_path(load->paths[load->next++].c_str());
  g_file_load_contents_async(file, nullptr, on_file_loaded, load);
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

PageFiles::PageFiles(GtkWidget* view) : view_(view), alive_(std::make_shared<bool>(true)) {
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
  if (view_ == nullptr) return;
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
  if (!dragging_) return false;
  drop_pending_ = true;
  const double zoom = zoom_of(view_);
  drop_x_ = x / zoom;
  drop_y_ = y / zoom;
  gtk_drag_get_data(view_, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return true;
}

bool PageFiles::drag_data(GdkDragContext* context, GtkSelectionData* selection, unsigned time) {
  if (!drop_pending_) return false;
  drop_pending_ = false;
  dragging_ = false;
  g_auto(GStrv) uris = selection != nullptr ? gtk_selection_data_get_uris(selection) : nullptr;
  gtk_drag_finish(context, uris != nullptr, FALSE, time);
  auto* load = new DropLoad{.alive = alive_, .self = this, .paths = {}, .next = 0, .total = 0, .files = {}, .others = {}};
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) {
      load->paths.emplace_back(path);
    } else {
      g_autofree gchar* text = g_utf8_make_valid(*uri, -1);
      load->others.emplace_back(text);
    }
  }
  load_next(load);
  return true;
}

void PageFiles::deliver_drop(std::vector<File> files, std::vector<std::string> others) {
  if (view_ == nullptr) return;
  std::vector<std::string> names, types, datas;
  for (const auto& file : files) {
    names.push_back(file.name);
    types.push_back(file.type);
    g_autofree gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(file.bytes.data()), file.bytes.size());
    datas.emplace_back(data);
  }
  run_in_page(view_, kDeliverScript,
              "{\"kind\":\"drop\",\"names\":" + json_strings(names) + ",\"types\":" + json_strings(types) +
                  ",\"datas\":" + json_strings(datas) + ",\"others\":" + json_strings(others) +
                  ",\"x\":" + json_number(drop_x_) + ",\"y\":" + json_number(drop_y_) + "}");
}

}  // namespace zelk::platform::gtk
