// The page bridge on WebView2: the relay script's connect function (web messages both ways),
// and each web message of the relay turned into a command call whose reply may come from any
// thread. Replies reach the page on the main thread, and only while the document that asked is
// still the one shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/main_window.h"

namespace zelk::platform::win32 {

// The relay's connect function: only the top document with chrome.webview gets a bridge; a
// request goes out as one web message {id, name, args_json}, and a web message with a numeric
// id comes back as its reply.
extern const char* const kBridgeConnect;

// The script the window runs at every document's creation: the shared page script and the
// relay, both acting in the top frame only, then `top_frame_scripts`, each in the top frame only.
std::string bridge_document_script(const std::vector<std::string>& top_frame_scripts);

class Bridge {
 public:
  using CommandHandler = std::function<void(CommandCall)>;
  // Sends one web message (JSON text) to the page; it does nothing once there is no webview.
  using PostReply = std::function<void(const std::string& json)>;

  // `shell` hands replies made on other threads to the main thread; it outlives the bridge.
  Bridge(platform::Shell& shell, CommandHandler handler, PostReply post);
  // Replies still outstanding are then dropped.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A web message (`json`, as the runtime gives it) from the document at `source`; a message
  // that is not the relay's is ignored.
  void received(const std::string& source, const std::string& json);

  // Another document is being shown: answers for the one left are dropped from now on.
  void document_left() { ++document_; }

 private:
  class ReplyOnce;
  void deliver(double id, unsigned long document, const Result<std::string>& result);

  platform::Shell& shell_;
  CommandHandler handler_;
  PostReply post_;
  unsigned long document_ = 0;  // counts the documents shown
  std::shared_ptr<Bridge*> self_;
};

}  // namespace zelk::platform::win32
