// The kernel's random generator, also as the device identifier's source.
#include "platform/gtk/random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include "platform/gtk/files.h"
#include "src/updater/device_id.h"
#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

// Fills buffers from the random generator and compares them with zeroed vectors and with each
// other, then loads a device identifier through the same generator. The first test needs only the
// generator. The second also needs a ScratchEnv made before the GtkFiles, so that the identifier's
// file lands in the scratch config folder.
TEST(GtkRandom, FreshBytesOnEveryFill) {
  GtkRandom random;
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 16; ++i) {
    std::vector<std::uint8_t> bytes(32);
    ASSERT_TRUE(random.fill(bytes));
    EXPECT_NE(bytes, std::vector<std::uint8_t>(32));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 16u);
  // More than one call of the kernel delivers at once.
  std::vector<std::uint8_t> large(40u << 20);
  ASSERT_TRUE(random.fill(large));
  // The buffer is 40 MiB, so random bytes in its last 64 places show that the fill went on to the
  // end.
  EXPECT_NE(std::vector<std::uint8_t>(large.end() - 64, large.end()), std::vector<std::uint8_t>(64));
  EXPECT_TRUE(random.fill({}));
}

TEST(GtkRandom, TheDeviceIdentifierComesFromIt) {
  testing::ScratchEnv env;
  GtkFiles files("com.pomet.desktop");
  GtkRandom random;
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = updater::load_device_id(files, random);
  EXPECT_TRUE(std::regex_match(first, uuid_v4)) << first;
  EXPECT_EQ(files.read(env.config / "com.pomet.desktop" / "device-id", 4096).value_or("?"), first);
  // The second load must return the stored value, since a newly drawn identifier would differ.
  EXPECT_EQ(updater::load_device_id(files, random), first);
}

}  // namespace
}  // namespace zelk::platform::gtk
