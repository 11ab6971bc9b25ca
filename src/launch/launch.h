// What the executable itself does before the program proper is loaded: it answers --version and
// --help, and a later copy hands its command line to the first copy and ends, so that neither
// loads the desktop's or the updater's libraries.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/single_instance.h"

namespace zelk {

// How a later copy looks for the first one and hands its message over.
inline constexpr platform::HandoverPolicy kHandover{
    .attempts = 40,
    .retry_delay = std::chrono::milliseconds(25),
    .send_timeout = std::chrono::milliseconds(10000),
};

// The process's working directory, or empty when it has none.
std::string working_directory();

// What the user is shown when the program cannot start: the start failure text and, when the
// webview runtime is missing, how to install it; otherwise the cause.
std::string start_failure_message(const platform::Error& error);

// Writes the start failure text with its cause to the error stream ("{text}: {error}") and shows
// the user `start_failure_message` under the program's name; answers the exit code 1.
int start_failure(const platform::Error& error);

// The instance the executable has acquired, as the program sees it: acquiring it answers First
// at once, and the messages of later copies, which may have come in since, reach the handler the
// program gives then.
class HeldInstance final : public platform::SingleInstance {
 public:
  // The message handler given to the real instance when the executable acquired it.
  class Inbox {
   public:
    void deliver(const platform::IncomingMessage& message);
    void set_handler(platform::IncomingMessageHandler handler);

   private:
    std::mutex mutex_;
    platform::IncomingMessageHandler handler_;
    std::vector<platform::IncomingMessage> waiting_;
  };

  HeldInstance(std::unique_ptr<platform::SingleInstance> held, std::shared_ptr<Inbox> inbox);

  platform::Result<platform::InstanceRole> acquire(const std::string& message, const platform::HandoverPolicy& policy,
                                                   platform::IncomingMessageHandler on_message) override;
  void release() override;

 private:
  std::unique_ptr<platform::SingleInstance> held_;
  std::shared_ptr<Inbox> inbox_;
};

// The executable's part of the start-up: returns the process's exit code.
int launch(platform::Launcher& launcher, const std::vector<std::string>& args);

}  // namespace zelk
