// Opening an address hands it, as one untouched argument, to the handler the desktop registers
// for its scheme.
#include "platform/gtk/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(GtkOpener, PassesTheAddressToTheSchemesHandlerWithoutAShell) {
  testing::ScratchEnv env;
  const auto data = env.root / "data";
  std::filesystem::create_directories(data / "applications");
  // The data variables point at the scratch directory and the configuration one at the scratch
  // configuration, so handlers installed on the machine cannot answer for the scheme.
  env.set("XDG_DATA_HOME", data.string());
  env.set("XDG_DATA_DIRS", data.string());
  env.set("XDG_CONFIG_DIRS", env.config.string());

  const auto output = env.root / "handed-over";
  const auto handler = env.root / "handler.sh";
  // The script writes its argument count and first argument to a ".part" file and then renames it.
  // The output therefore appears complete or not at all, and the loop below can wait for mere
  // existence.
  std::ofstream(handler) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << output.string() << ".part'\n"
                         << "mv '" << output.string() << ".part' '" << output.string() << "'\n";
  ::chmod(handler.c_str(), 0755);
  std::ofstream(data / "applications" / "zelk-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=handler\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/zelktest;\nNoDisplay=true\n";
  std::ofstream(env.config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/zelktest=zelk-test-handler.desktop\n";

  const auto marker = env.root / "shell-ran";
  // A shell would split this at ";" and "&" and run the `$(touch ...)`, leaving the marker file
  // behind. The "%20" shows whether the address gets decoded on its way.
  const std::string uri = "zelktest:/a;b&c%20d'$(touch " + marker.string() + ")`x`";
  GtkOpener opener;
  auto opened = opener.open(uri);
  ASSERT_TRUE(opened) << opened.error();

  // The handler is a separate process that may still be running when open returns, so its output
  // is polled for up to 20 s.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(10ms);
  std::stringstream got;
  got << std::ifstream(output).rdbuf();
  // The "1" is the script's argument count.
  EXPECT_EQ(got.str(), "1|" + uri);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(GtkOpener, AnAddressWithoutAHandlerIsAnError) {
  testing::ScratchEnv env;
  // This directory is never created, so no desktop file can be found through it.
  env.set("XDG_DATA_HOME", (env.root / "empty").string());
  env.set("XDG_DATA_DIRS", (env.root / "empty").string());
  env.set("XDG_CONFIG_DIRS", env.config.string());
  GtkOpener opener;
  auto opened = opener.open("zelk-nothing-handles-this:x");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().message.empty());
}

}  // namespace
}  // namespace zelk::platform::gtk
