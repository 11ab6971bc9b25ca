// What the program asks of the backend it is built with, from its settings.
#pragma once

#include "platform/platform.h"
#include "src/app/settings.h"

namespace zelk {

platform::BackendOptions backend_options(const Settings& settings);

}  // namespace zelk
