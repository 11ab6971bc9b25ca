// The engine's clipboard request does not say which document asks, so the document's own read
// functions (the async API's read and readText, and the paste commands) say it first: each is
// replaced, fixed in place before the document's scripts run, by one that reports the call and
// then calls the engine's. A call counts as the document's only on the document's own object: a
// function taken from another window (the top one, or a blank frame made for the purpose) and
// called on a frame's document or clipboard reports nothing, and the core refuses a request no
// report names. Every window object passes here, so the frames a frame makes get the same.
#include "platform/gtk/web_extension/clipboard_calls.h"

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

#include "platform/gtk/clipboard_read_protocol.h"

namespace zelk::platform::gtk::web {

namespace {

constexpr const char* kWrap = R"JS(
(function (report, done) {
  'use strict';
  var apply = Reflect.apply, define = Object.defineProperty, text = String, own = window;
  var lower = String.prototype.toLowerCase, startsWith = String.prototype.startsWith;
  var viewOf = Object.getOwnPropertyDescriptor(Document.prototype, 'defaultView').get;
  var then = Promise.prototype.then;
  function fix(proto, name, value) {
    define(proto, name, {value: value, writable: false, configurable: false, enumerable: true});
  }
  function ownDocument(doc) {
    try { return apply(viewOf, doc, []) === own; } catch (e) { return false; }
  }
  var exec = Document.prototype.execCommand;
  if (typeof exec === 'function') {
    fix(Document.prototype, 'execCommand', function execCommand(command) {
      var name = text(command);
      if (!apply(startsWith, apply(lower, name, []), ['paste'])) return apply(exec, this, arguments);
      var id = ownDocument(this) ? report() : 0;
      try { return apply(exec, this, [name, arguments[1], arguments[2]]); } finally { if (id) done(id); }
    });
  }
  var clipboard = typeof navigator === 'object' ? navigator.clipboard : undefined;
  if (typeof Clipboard !== 'function') return;
  ['read', 'readText'].forEach(function (name) {
    var read = Clipboard.prototype[name];
    if (typeof read !== 'function') return;
    fix(Clipboard.prototype, name, function () {
      var id = clipboard !== undefined && this === clipboard ? report() : 0;
      var result;
      try { result = apply(read, this, arguments); } catch (e) { if (id) done(id); throw e; }
      if (id) {
        var end = function () { done(id); };
        try { apply(then, result, [end, end]); } catch (e) { done(id); }
      }
      return result;
    });
  });
})
)JS";

// What a document's reporting functions need: its frame and page, which may go before them.
struct Reporter {
  GWeakRef page;
  GWeakRef frame;
};

std::uint64_t last_id = 0;

void free_reporter(gpointer data) {
  auto* reporter = static_cast<Reporter*>(data);
  g_weak_ref_clear(&reporter->page);
  g_weak_ref_clear(&reporter->frame);
  delete reporter;
}

// Returns the call's id; 0 (nothing to end) when the frame or its page is gone.
gdouble report(gpointer data) {
  auto* reporter = static_cast<Reporter*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&reporter->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&reporter->frame));
  gdouble id = 0;
  if (page != nullptr && frame != nullptr) {
    const char* uri = webkit_frame_get_uri(frame);
    id = static_cast<gdouble>(++last_id);
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(clipboard::kAskingMessage,
                                g_variant_new(clipboard::kAskingFormat, static_cast<guint64>(last_id),
                                              webkit_frame_is_main_frame(frame) ? TRUE : FALSE,
                                              uri != nullptr ? uri : "")),
        nullptr, nullptr, nullptr);
  }
  if (frame != nullptr) g_object_unref(frame);
  if (page != nullptr) g_object_unref(page);
  return id;
}

void done(gdouble id, gpointer data) {
  auto* reporter = static_cast<Reporter*>(data);
  if (!(id >= 1)) return;
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&reporter->page));
  if (page == nullptr) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(clipboard::kDoneMessage, g_variant_new(clipboard::kDoneFormat, static_cast<guint64>(id))),
      nullptr, nullptr, nullptr);
  g_object_unref(page);
}

Reporter* new_reporter(WebKitWebPage* page, WebKitFrame* frame) {
  auto* reporter = new Reporter;
  g_weak_ref_init(&reporter->page, page);
  g_weak_ref_init(&reporter->frame, frame);
  return reporter;
}

}  // namespace

void report_clipboard_calls(WebKitWebPage* page, WebKitFrame* frame) {
  if (page == nullptr || frame == nullptr) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context == nullptr) return;
  JSCValue* wrap = jsc_context_evaluate(context, kWrap, -1);
  if (wrap != nullptr && jsc_value_is_function(wrap)) {
    JSCValue* reporting = jsc_value_new_function(context, nullptr, G_CALLBACK(report), new_reporter(page, frame),
                                                 free_reporter, G_TYPE_DOUBLE, 0);
    JSCValue* ending = jsc_value_new_function(context, nullptr, G_CALLBACK(done), new_reporter(page, frame),
                                              free_reporter, G_TYPE_NONE, 1, G_TYPE_DOUBLE);
    JSCValue* result = jsc_value_function_call(wrap, JSC_TYPE_VALUE, reporting, JSC_TYPE_VALUE, ending, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
    g_object_unref(ending);
    g_object_unref(reporting);
  }
  if (wrap != nullptr) g_object_unref(wrap);
  // A document that was already wrapped keeps its wrappers; the error is not the page's.
  jsc_context_clear_exception(context);
  g_object_unref(context);
}

}  // namespace zelk::platform::gtk::web
