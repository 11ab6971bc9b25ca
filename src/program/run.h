// The program's run: the start-up sequence, the event loop and what happens at exit.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"

namespace zelk {

class App;

// The program: returns the process's exit code.
int run(platform::Platform& platform, const std::vector<std::string>& args);

// Runs once when the event loop is ready.
platform::Status setup_app(App& app, bool start_minimized);

}  // namespace zelk
