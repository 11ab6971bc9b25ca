// The executable's part of the start-up: the questions answered at once, the hand-over of a
// later copy, and the start of the program by the first.
#include "src/launch/launch.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "src/launch/command_line.h"
#include "platform/common/instance_message.h"
#include "src/app/settings.h"
#include "src/app/texts.h"

namespace zelk {

std::string start_failure_message(const platform::Error& error) {
  std::string text = std::string(texts::kStartFailure) + ".\n\n";
  if (error.kind == platform::ErrorKind::MissingRuntime) {
    text += std::string(texts::kMissingRuntime) + "\n" + std::string(texts::kWebviewRuntimeAddress) +
            std::string(texts::kMissingRuntimeInstallAfter);
  } else {
    text += error.message;
  }
  return text;
}

int start_failure(const platform::Error& error) {
  // The error stream first: a caller that reads it has it before the box waits for the user.
  std::cerr << texts::kStartFailure << ": " << error << std::endl;
  platform::show_start_failure(settings().product_name, start_failure_message(error));
  return 1;
}

std::string working_directory() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

void HeldInstance::Inbox::deliver(const platform::IncomingMessage& message) {
  platform::IncomingMessageHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      waiting_.push_back(message);
      return;
    }
    handler = handler_;
  }
  handler(message);
}

void HeldInstance::Inbox::set_handler(platform::IncomingMessageHandler handler) {
  std::vector<platform::IncomingMessage> waiting;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    waiting.swap(waiting_);
  }
  if (handler)
    for (const auto& message : waiting) handler(message);
}

HeldInstance::HeldInstance(std::unique_ptr<platform::SingleInstance> held, std::shared_ptr<Inbox> inbox)
    : held_(std::move(held)), inbox_(std::move(inbox)) {}

platform::Result<platform::InstanceRole> HeldInstance::acquire(const std::string&, const platform::HandoverPolicy&,
                                                               platform::IncomingMessageHandler on_message) {
  inbox_->set_handler(std::move(on_message));
  return platform::InstanceRole::First;
}

void HeldInstance::release() { held_->release(); }

int launch(platform::Launcher& launcher, const std::vector<std::string>& args) {
  const Settings& s = settings();
  platform::ProgramStart start{.args = args, .version = s.version, .instance = nullptr};
  switch (command_line_request(args)) {
    case CommandLineRequest::Version:
      std::cout << version_text(s.executable_name, s.version) << std::flush;
      return 0;
    case CommandLineRequest::Help:
      std::cout << help_text(s.executable_name) << std::flush;
      return 0;
    case CommandLineRequest::Start: {
      // A later copy hands over and ends here, having loaded nothing but GLib.
      auto instance = launcher.single_instance(s.identifier);
      auto inbox = std::make_shared<HeldInstance::Inbox>();
      auto role = instance->acquire(platform::encode_instance_message(working_directory(), args), kHandover,
                                    [inbox](const platform::IncomingMessage& message) { inbox->deliver(message); });
      if (!role) return start_failure(role.error());
      if (*role == platform::InstanceRole::Second) return 0;
      start.instance = std::make_unique<HeldInstance>(std::move(instance), inbox);
      break;
    }
    default:
      break;  // anything else the command line asks for is the program's to answer
  }
  auto code = launcher.run_program(start);
  if (!code) {
    if (start.instance) start.instance->release();  // free for the next start
    return start_failure(code.error());
  }
  return *code;
}

}  // namespace zelk
