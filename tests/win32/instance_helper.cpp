// A later copy for the single-instance tests: takes the instance of the identifier in its first
// argument and hands its working directory and arguments over as the program does. Exit code 0:
// it was a second copy; 1: it became the first; 2: the facility failed.
#include <windows.h>

#include <chrono>

#include "platform/win32/arguments.h"
#include "platform/win32/single_instance.h"
#include "platform/common/instance_message.h"
#include "src/base/utf8_path.h"

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  if (args.size() < 2) return 2;
  zelk::platform::win32::Win32SingleInstance instance(args[1]);
  const zelk::platform::HandoverPolicy policy{40, std::chrono::milliseconds(25), std::chrono::milliseconds(10000)};
  auto role = instance.acquire(
      zelk::platform::encode_instance_message(zelk::utf8_from_path(std::filesystem::current_path()), args), policy,
      [](const zelk::platform::IncomingMessage&) {});
  if (!role) return 2;
  return *role == zelk::platform::InstanceRole::Second ? 0 : 1;
}
