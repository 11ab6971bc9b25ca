// Paths from UTF-8 text keep Korean names as they are, on disk and back.
#include "src/base/utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakes/unique_dir.h"

namespace zelk {
namespace {

TEST(Utf8Path, KoreanNamesSurviveTheRoundTripAndTheDisk) {
  const std::string name = "젤크 설치-0.2.4 (테스트).exe";
  const std::filesystem::path path = path_from_utf8(name);
  EXPECT_EQ(path.u32string(), U"젤크 설치-0.2.4 (테스트).exe");  // one character per letter, not per byte
  EXPECT_EQ(utf8_from_path(path), name);
  EXPECT_EQ(utf8_from_path(path_from_utf8("")), "");

  auto dir = testkit::make_unique_dir(std::filesystem::temp_directory_path(), "zelk-path-test-");
  ASSERT_TRUE(dir);
  std::ofstream(*dir / path) << "x";
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(*dir)) listed.push_back(utf8_from_path(entry.path().filename()));
  EXPECT_EQ(listed, std::vector<std::string>{name});
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace zelk
