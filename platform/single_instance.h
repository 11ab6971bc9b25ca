// One running copy per user: the first copy owns the instance, a later copy hands its message
// over and ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

namespace zelk::platform {

struct HandoverPolicy {
  int attempts = 0;                        // looks for the first copy's endpoint
  std::chrono::milliseconds retry_delay{}; // wait after each look that finds nothing
  std::chrono::milliseconds send_timeout{};// longest wait for the first copy to take the message
};

enum class InstanceRole { First, Second };

// What reaches the first copy, read by the core: the message's kind (the data-copy message's
// number on Windows; a channel that carries no kind gives the hand-over's) and its bytes.
struct IncomingMessage {
  std::uint32_t kind = 0;
  std::string bytes;
};
using IncomingMessageHandler = std::function<void(const IncomingMessage& message)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Tries to become the first copy. When another copy owns the instance, hands `message` to
  // it (following `policy`) and answers Second; the caller then ends. As the first copy,
  // messages of later copies (and of the setup program) reach `on_message` on the main thread.
  virtual Result<InstanceRole> acquire(const std::string& message, const HandoverPolicy& policy,
                                       IncomingMessageHandler on_message) = 0;

  // Gives the instance up (at exit).
  virtual void release() = 0;
};

}  // namespace zelk::platform
