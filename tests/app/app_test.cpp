// The application handle: the main window it finds and the work kept for after the exit.
#include <gtest/gtest.h>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

// Checks App through a ProgramState built on a fake platform, so no real desktop is needed. One
// test adds the desktop and then windows step by step, asking for the main window after each
// stage. The other hands App two pieces of work and takes them back, as the end of a run would.
TEST(App, TheMainWindowIsTheOneLabelledMainOnceTheDesktopIsThere) {
  fakes::FakePlatform fake{fakes::FakePlatform::Desktop::AtInit};
  const Settings settings = production_settings();
  ProgramState program(fake.platform, settings);
  App& app = program.app();
  EXPECT_EQ(app.main_window(), nullptr) << "no desktop yet";

  auto desktop = fake.platform.shell->init();
  ASSERT_TRUE(desktop);
  fake.platform.add_desktop(std::move(*desktop));
  platform::WindowConfig other;
  other.label = "about";
  ASSERT_TRUE(fake.platform.windows->create(other, {}));
  // A window exists now, but its label differs: the lookup goes by label, not by being first.
  EXPECT_EQ(app.main_window(), nullptr);
  platform::WindowConfig main;
  main.label = settings.main_label;
  auto created = fake.platform.windows->create(main, {});
  ASSERT_TRUE(created);
  EXPECT_EQ(app.main_window(), *created);
}

TEST(App, TheWorkForAfterTheExitIsTakenOnceAndTheLastOneSetWins) {
  fakes::FakePlatform fake;
  const Settings settings = production_settings();
  ProgramState program(fake.platform, settings);
  App& app = program.app();
  EXPECT_FALSE(app.take_after_exit());

  std::vector<int> ran;
  app.set_after_exit([&] { ran.push_back(1); });
  app.set_after_exit([&] { ran.push_back(2); });
  auto work = app.take_after_exit();
  ASSERT_TRUE(work);
  // Taking empties the slot at once, before the work has run.
  EXPECT_FALSE(app.take_after_exit());
  work();
  EXPECT_EQ(ran, std::vector<int>{2});
}

}  // namespace
}  // namespace zelk
