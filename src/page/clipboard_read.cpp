// The clipboard read rule.
#include "src/page/clipboard_read.h"

#include "src/base/url.h"
#include "src/page/navigation.h"

namespace zelk {

namespace {

bool app_origin(const std::optional<std::string>& address, const Settings& settings) {
  if (!address) return false;
  auto url = parse_url(*address);
  return url && is_app_origin(*url, settings);
}

}  // namespace

bool clipboard_read_allowed(const platform::PermissionRequest& request, const std::optional<std::string>& page_url,
                            const Settings& settings) {
  if (!request.window_focused || !request.seconds_since_input) return false;
  const double since = *request.seconds_since_input;
  if (!(since >= 0 && since <= kClipboardReadAfterInputSeconds)) return false;
  // The engine's request is judged by the document that asks, not by the page around it: a frame
  // of the app's own origin is refused as well, and the top page on screen must be the app's too.
  const auto& asking = request.asking_document;
  if (!asking || !asking->top) return false;
  return app_origin(asking->url, settings) && app_origin(page_url, settings);
}

}  // namespace zelk
