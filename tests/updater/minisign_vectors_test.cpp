// Signatures made by the real minisign tool, ahead of the run (tools/minisign-vectors), verified
// here: the same vectors on every platform the program is built for, also where the tests cannot
// start minisign themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "src/base/utf8_path.h"
#include "src/updater/signature.h"
#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

TEST(MinisignVectors, VerifyAsMinisignMadeThem) {
  const char* dir_text = std::getenv("ZELK_MINISIGN_VECTORS");
  if (dir_text == nullptr || *dir_text == '\0') GTEST_SKIP() << "ZELK_MINISIGN_VECTORS is not set (scripts/test sets it)";
  const std::filesystem::path dir = path_from_utf8(dir_text);
  const std::string vectors = testkit::read_file(dir / "vectors.tsv");
  const std::string package = testkit::read_file(dir / "package");
  ASSERT_FALSE(vectors.empty()) << "no vectors in " << dir_text;
  ASSERT_GT(package.size(), 100000u);
  auto key = decode_public_key(testkit::base64(testkit::read_file(dir / "key.pub")));
  ASSERT_TRUE(key) << key.error();

  std::istringstream lines(vectors);
  int cases = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string what, signature, announced, expected;
    std::getline(fields, what, '\t');
    std::getline(fields, signature, '\t');
    std::getline(fields, announced, '\t');
    std::getline(fields, expected, '\t');
    SCOPED_TRACE(what);
    const bool ok = expected == "ok";
    EXPECT_EQ(verify_package(package, signature, *key, announced).has_value(), ok);
    EXPECT_EQ(verify_package_file(dir / "package", signature, *key, announced).has_value(), ok);
    ++cases;
  }
  EXPECT_EQ(cases, 8);
}

}  // namespace
}  // namespace zelk::updater
