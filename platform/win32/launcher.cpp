// The executable's backend on Windows: the instance lock, and the program proper, which is linked
// into the same executable (there is no module to load).
#include "platform/launcher.h"

#include "platform/win32/arguments.h"
#include "platform/win32/single_instance.h"

namespace zelk::platform {

namespace {

class Win32Launcher final : public Launcher {
 public:
  std::vector<std::string> arguments(int, char**) override { return win32::utf8_arguments(); }

  std::unique_ptr<SingleInstance> single_instance(const std::string& app_id) override {
    return std::make_unique<win32::Win32SingleInstance>(app_id);
  }

  Result<int> run_program(ProgramStart& start) override { return platform::run_program(start); }
};

}  // namespace

std::unique_ptr<Launcher> create_launcher() { return std::make_unique<Win32Launcher>(); }

}  // namespace zelk::platform
