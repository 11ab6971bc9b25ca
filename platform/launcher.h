// What the executable needs before the program proper is loaded: the single instance, so that a
// later copy hands its command line over and ends, and the start of the program, which brings
// the desktop's and the updater's libraries with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/single_instance.h"

namespace zelk::platform {

// What the executable hands to the program it loads.
struct ProgramStart {
  std::vector<std::string> args;  // the command line, the program path first
  std::string version;            // the version this executable reports
  // The instance this copy already owns; null when the program is to acquire it itself.
  std::unique_ptr<SingleInstance> instance;
};

// Defined by the program (src/program/program.cpp): builds the backend and runs the program with the
// instance in `start` (taken out of it); answers the exit code. A backend whose program is a
// module of its own (Linux: zelk-desktop-ui.so beside the executable) calls it from the
// module's entry point, `kProgramEntry`.
int run_program(ProgramStart& start);
inline constexpr const char* kProgramEntry = "zelk_program_run";
using ProgramEntry = int (*)(ProgramStart* start);

class Launcher {
 public:
  virtual ~Launcher() = default;

  // The command line in UTF-8, the program path first, from what `main` was given (on Windows
  // its argv is in the ANSI code page, so the backend reads the system's UTF-16 command line).
  virtual std::vector<std::string> arguments(int argc, char** argv) = 0;

  // The single-instance facility of this copy.
  virtual std::unique_ptr<SingleInstance> single_instance(const std::string& app_id) = 0;

  // Loads the program and runs it: its exit code, or why it could not be loaded (`start` is
  // then as it was given).
  virtual Result<int> run_program(ProgramStart& start) = 0;
};

// Defined by the backend.
std::unique_ptr<Launcher> create_launcher();

// Shows why the program could not start to a user who started it from the desktop and would
// otherwise see nothing happen, and returns once it is dismissed (Windows: a message box with
// the error icon). Nothing on Linux, where the desktop and the terminal show the error stream,
// which has the error already. Defined by the backend, with the executable's entry.
void show_start_failure(const std::string& title, const std::string& text);

}  // namespace zelk::platform
