// The executable's backend on Windows: the instance lock, the program proper, which is linked
// into the same executable (there is no module to load), and the box of a failed start.
#include "platform/launcher.h"

#include <windows.h>

#include "platform/win32/arguments.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/text.h"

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

// A window program has no console: without the box, a start from the desktop ends unseen.
// In front, as the program has no window of its own to bring it there.
void show_start_failure(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace zelk::platform
