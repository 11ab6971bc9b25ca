// The executable's backend: the instance lock, and the program module loaded from beside the
// executable. Nothing here needs more than GLib and the dynamic loader.
#include "platform/launcher.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gtk/desktop_module.h"
#include "platform/gtk/single_instance.h"

namespace zelk::platform {

namespace {

std::filesystem::path executable_dir() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path.parent_path();
}

class GtkLauncher final : public Launcher {
 public:
  // The system's arguments are UTF-8 already.
  std::vector<std::string> arguments(int argc, char** argv) override {
    return std::vector<std::string>(argv, argv + argc);
  }

  std::unique_ptr<SingleInstance> single_instance(const std::string& app_id) override {
    return std::make_unique<gtk::GtkSingleInstance>(app_id);
  }

  Result<int> run_program(ProgramStart& start) override {
    const auto path = executable_dir() / gtk::kDesktopModuleFile;
    // Loaded for the rest of the process: objects its code makes live to the end.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      return fail("cannot load " + path.string() + ": " + (why != nullptr ? why : "unknown error"));
    }
    auto entry = reinterpret_cast<ProgramEntry>(::dlsym(module, kProgramEntry));
    if (entry == nullptr) return fail(path.string() + " has no entry point");
    return entry(&start);
  }
};

}  // namespace

std::unique_ptr<Launcher> create_launcher() { return std::make_unique<GtkLauncher>(); }

// The error stream has said it: a desktop that starts the program shows or keeps that output.
void show_start_failure(const std::string&, const std::string&) {}

}  // namespace zelk::platform
