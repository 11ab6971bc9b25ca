// The program's own URI scheme: a request's path is looked up among the embedded files; "/" is
// the start page; anything else is "not found".
#include "platform/gtk/embedded_scheme.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace zelk::platform::gtk {

namespace {

// Answers the page's requests for the program's own scheme from memory. register_embedded_scheme
// gives the engine serve and a pointer to the options; serve asks options.embedded_file for the
// path's content and finishes the request once, with an error or with a response typed by
// mime_type_for. The options are the only state shared between requests.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* options = static_cast<const BackendOptions*>(data);
  const char* requested = webkit_uri_scheme_request_get_path(request);
  std::string path = requested != nullptr ? requested : "";
  // Done before the lookup, so the callback and the content type both see /index.html for a
  // missing, empty or root path.
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<std::string> content;
  // With no callback set, content stays empty and the request ends as not found.
  if (options->embedded_file) content = options->embedded_file(path);
  if (!content) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // g_bytes_new copies the data, so the stream can still be read after content is destroyed on
  // return.
  g_autoptr(GBytes) bytes = g_bytes_new(content->data(), content->size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(content->size())));
  const std::string type(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// The comparison is case-sensitive: /a.mjs misses .js, since its last three characters are mjs,
// and matches .mjs, while /A.PNG gets the generic type.
std::string_view mime_type_for(std::string_view path) {
  if (ends_with(path, ".html") || ends_with(path, ".htm")) return "text/html; charset=utf-8";
  if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript; charset=utf-8";
  if (ends_with(path, ".css")) return "text/css; charset=utf-8";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".json")) return "application/json";
  if (ends_with(path, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void register_embedded_scheme(WebKitWebContext* context, const BackendOptions& options) {
  if (options.embedded_scheme.empty()) return;
  // Only the address is handed over, with no destroy callback; serve reads it back as const.
  webkit_web_context_register_uri_scheme(context, options.embedded_scheme.c_str(), serve,
                                         const_cast<BackendOptions*>(&options), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, options.embedded_scheme.c_str());
}

}  // namespace zelk::platform::gtk
