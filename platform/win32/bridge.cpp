// The page bridge on WebView2: the relay's web messages in, the core's answers out.
#include "platform/win32/bridge.h"

#include <atomic>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/common/bridge_script.h"
#include "platform/common/page_script.h"

namespace zelk::platform::win32 {

const char* const kBridgeConnect = R"JS((answer) => {
    if (window !== window.top || !window.chrome || !window.chrome.webview) return null;
    const webview = window.chrome.webview;
    webview.addEventListener('message', (event) => {
      const reply = event.data;
      if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'number') return;
      answer(reply);
    });
    return (id, name, args_json) => webview.postMessage({ id, name, args_json });
  })JS";

std::string bridge_document_script(const std::vector<std::string>& top_frame_scripts) {
  // The runtime runs it in every frame's documents; it acts in the top frame only.
  std::string scripts = "if (window === window.top) " + std::string(platform::kPageScript) + "\n" +
                        platform::bridge_relay_script(kBridgeConnect);
  for (const std::string& script : top_frame_scripts) {
    scripts += "\nif (window === window.top) ";
    scripts += script;
  }
  return scripts;
}

// The answer to one page call: the first answer wins; a call dropped without one is answered
// with an error, so the page's promise does not wait forever.
class Bridge::ReplyOnce {
 public:
  ReplyOnce(std::weak_ptr<Bridge*> bridge, platform::Shell& shell, double id, unsigned long document)
      : bridge_(std::move(bridge)), shell_(shell), id_(id), document_(document) {}
  ~ReplyOnce() {
    if (!answered_.exchange(true)) hand_over(fail("no answer"));
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void answer(Result<std::string> result) {
    if (!answered_.exchange(true)) hand_over(std::move(result));
  }

 private:
  void hand_over(Result<std::string> result) {
    auto deliver = [bridge = bridge_, id = id_, document = document_, result = std::move(result)] {
      auto self = bridge.lock();
      if (self && *self != nullptr) (*self)->deliver(id, document, result);
    };
    if (shell_.on_main_thread()) {
      deliver();
      return;
    }
    shell_.post_to_main(std::move(deliver));
  }

  std::weak_ptr<Bridge*> bridge_;
  platform::Shell& shell_;
  double id_;
  unsigned long document_;
  std::atomic<bool> answered_{false};
};

Bridge::Bridge(platform::Shell& shell, CommandHandler handler, PostReply post)
    : shell_(shell), handler_(std::move(handler)), post_(std::move(post)), self_(std::make_shared<Bridge*>(this)) {}

Bridge::~Bridge() { *self_ = nullptr; }

void Bridge::received(const std::string& source, const std::string& json) {
  auto message = nlohmann::json::parse(json, nullptr, false);
  if (!message.is_object() || !message["id"].is_number() || !message["name"].is_string() ||
      !message["args_json"].is_string())
    return;  // not the relay's: nothing to answer
  auto once = std::make_shared<ReplyOnce>(self_, shell_, message["id"].get<double>(), document_);
  platform::CommandCall call{
      .name = message["name"].get<std::string>(),
      .args_json = message["args_json"].get<std::string>(),
      .reply = [once](Result<std::string> result) { once->answer(std::move(result)); },
      .source_url = source,
  };
  if (!handler_) return;
  try {
    handler_(std::move(call));
  } catch (...) {
    once->answer(fail("the command failed"));
  }
}

// On the main thread.
void Bridge::deliver(double id, unsigned long document, const Result<std::string>& result) {
  if (document != document_) return;  // the asking document is gone
  nlohmann::json reply{{"id", id}, {"ok", result.has_value()}};
  if (result) reply["json"] = *result; else reply["error"] = result.error().message;
  post_(reply.dump());
}

}  // namespace zelk::platform::win32
