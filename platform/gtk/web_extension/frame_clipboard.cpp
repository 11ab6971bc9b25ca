// The program decides a clipboard read by the page on screen, which is the top frame's; a frame
// inside it (an advertisement, an embedded foreign page) must not borrow that answer. Its read
// functions are replaced, fixed in place, before its own scripts run; the frames it makes get
// the same, as every window object passes here.
#include "platform/gtk/web_extension/frame_clipboard.h"

#include <webkit2/webkit-web-extension.h>

namespace zelk::platform::gtk::web {

namespace {

constexpr const char* kRefuse = R"JS(
(function () {
  if (typeof Clipboard !== 'function') return;
  var refuse = function () {
    return Promise.reject(new DOMException('Reading the clipboard is not allowed in this frame.', 'NotAllowedError'));
  };
  ['read', 'readText'].forEach(function (name) {
    Object.defineProperty(Clipboard.prototype, name, {value: refuse, writable: false, configurable: false, enumerable: true});
  });
})();
)JS";

}  // namespace

void refuse_clipboard_reads(WebKitFrame* frame) {
  if (frame == nullptr || webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context == nullptr) return;
  JSCValue* result = jsc_context_evaluate(context, kRefuse, -1);
  if (result != nullptr) g_object_unref(result);
  g_object_unref(context);
}

}  // namespace zelk::platform::gtk::web
