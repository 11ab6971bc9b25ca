// The open clipboard calls of the page, oldest first.
#include "platform/gtk/clipboard_askers.h"

#include <algorithm>

#include <webkit2/webkit2.h>

#include "platform/gtk/clipboard_read_protocol.h"

namespace zelk::platform::gtk {

namespace {

// A page makes a few calls at a time; a call whose end never came is dropped with the oldest.
constexpr std::size_t kMaxOpen = 16;

}  // namespace

bool ClipboardAskers::message(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  const bool asking = g_strcmp0(name, clipboard::kAskingMessage) == 0;
  if (!asking && g_strcmp0(name, clipboard::kDoneMessage) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (asking) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(clipboard::kAskingFormat)))
      return true;
    guint64 id = 0;
    gboolean top = FALSE;
    const char* url = nullptr;
    g_variant_get(parameters, "(tb&s)", &id, &top, &url);
    open_.push_back({id, AskingDocument{.url = url, .top = top != FALSE}});
    while (open_.size() > kMaxOpen) open_.pop_front();
    return true;
  }
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(clipboard::kDoneFormat))) return true;
  const guint64 id = g_variant_get_uint64(parameters);
  std::erase_if(open_, [id](const auto& call) { return call.first == id; });
  return true;
}

std::optional<AskingDocument> ClipboardAskers::take() {
  if (open_.empty()) return std::nullopt;
  AskingDocument oldest = std::move(open_.front().second);
  open_.pop_front();
  return oldest;
}

}  // namespace zelk::platform::gtk
