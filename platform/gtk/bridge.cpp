// The page bridge: the user scripts, the isolated world's message handler, and replies that
// travel back to the main thread before they reach WebKit.
#include "platform/gtk/bridge.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/bridge_scripts.h"

namespace zelk::platform::gtk {

namespace {

// Injects a page script and a relay script, and carries each message from the relay's world to the
// command handler and the answer back to WebKit. on_message parks the WebKit reply in a ReplySlot
// and gives the handler a callback sharing one ReplyOnce. The first answer takes the slot, and
// finish() uses it on the main thread, directly or through post_to_main. The alive flag, shared by
// the Bridge and its slots, makes answers that come after the Bridge has gone release the reply
// unsent.
void unref_reply(gpointer reply) { webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(reply)); }

// What WebKit needs to answer one message. Touched on the main thread only.
struct ReplySlot {
  GObjectPtr<WebKitScriptMessageReply, unref_reply> reply;
  GObjectPtr<JSCContext> context;  // the answer value is built in it
  std::shared_ptr<bool> alive;
};

// Answers (or, without a result, just releases) and frees the slot. Main thread.
void finish(ReplySlot* slot, std::optional<Result<std::string>> result) {
  // Takes ownership first, so that every return below frees the slot with its references to the
  // reply and the context.
  std::unique_ptr<ReplySlot> owned(slot);
  if (!*slot->alive || !result) return;
  if (*result) {
    g_autoptr(JSCValue) value = jsc_value_new_string(slot->context.get(), (*result)->c_str());
    webkit_script_message_reply_return_value(slot->reply.get(), value);
  } else {
    webkit_script_message_reply_return_error_message(slot->reply.get(), result->error().message.c_str());
  }
}

// The reply of one call: the first answer wins; a call dropped without an answer gets an
// error, so the page's promise does not wait forever.
class ReplyOnce {
 public:
  ReplyOnce(ReplySlot* slot, platform::Shell& shell) : slot_(slot), shell_(shell) {}
  // Runs when the last copy of the reply callback goes; after an answer the slot is already null
  // and nothing is sent.
  ~ReplyOnce() {
    if (ReplySlot* slot = slot_.exchange(nullptr)) hand_over(slot, Result<std::string>(fail("no answer")));
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void answer(Result<std::string> result) {
    // The atomic exchange gives the slot to one caller only, even when threads race; a later
    // answer finds null and is discarded.
    if (ReplySlot* slot = slot_.exchange(nullptr)) hand_over(slot, std::move(result));
  }

 private:
  void hand_over(ReplySlot* slot, Result<std::string> result) {
    if (shell_.on_main_thread()) {
      finish(slot, std::move(result));
      return;
    }
    // The task captures the slot and not `this`, because this object may be gone by the time the
    // task runs; from here on the task owns the slot.
    shell_.post_to_main([slot, result = std::move(result)]() mutable { finish(slot, std::move(result)); });
  }

  std::atomic<ReplySlot*> slot_;
  // Held by reference, so the shell must outlive every reply callback a handler still keeps.
  platform::Shell& shell_;
};

std::optional<std::string> string_member(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  g_autoptr(JSCValue) member = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  // No conversion takes place: a missing member, or a number such as 5, gives nothing rather than
  // a text.
  if (member != nullptr && jsc_value_is_string(member)) {
    g_autofree char* chars = jsc_value_to_string(member);
    if (chars != nullptr) text = chars;
  }
  return text;
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, platform::Shell& shell, CommandHandler handler)
    : manager_(retain(manager)), shell_(shell), handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {
  g_autoptr(WebKitUserScript) page = webkit_user_script_new(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  const std::string relay_script = platform::bridge_relay_script(kBridgeConnect);
  g_autoptr(WebKitUserScript) relay =
      webkit_user_script_new_for_world(relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_content_manager_add_script(manager, relay);

  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // Connected before the handler name is registered, so that no message can arrive while nobody
  // listens.
  signal_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kBridgeWorld);
}

Bridge::~Bridge() {
  *alive_ = false;
  // The signal carries a raw `this`, and the manager may live on through other references, so the
  // connection must not outlast the Bridge.
  if (signal_ != 0) g_signal_handler_disconnect(manager_.get(), signal_);
}

int Bridge::on_message(WebKitUserContentManager*, void* message, void* reply_data, void* self_data) {
  auto* self = static_cast<Bridge*>(self_data);
  auto* value = static_cast<JSCValue*>(message);
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_data);

  auto name = string_member(value, "name");
  auto args = string_member(value, "args_json");
  if (!name || !args) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }

  // The extra reference keeps the reply usable after this signal handler returns, since the
  // command may answer later and from another thread.
  auto* slot = new ReplySlot{GObjectPtr<WebKitScriptMessageReply, unref_reply>::adopt(webkit_script_message_reply_ref(reply)),
                             retain(jsc_value_get_context(value)), self->alive_};
  auto once = std::make_shared<ReplyOnce>(slot, self->shell_);
  platform::CommandCall call{
      .name = std::move(*name),
      .args_json = std::move(*args),
      .reply = [once](Result<std::string> result) { once->answer(std::move(result)); },
  };
  try {
    self->handler_(std::move(call));
  } catch (...) {
    // Has no effect if the handler had already answered before it threw.
    once->answer(fail("the command failed"));
  }
  // TRUE tells WebKit that the message is taken care of, even if the answer is still to come.
  return TRUE;
}

}  // namespace zelk::platform::gtk
