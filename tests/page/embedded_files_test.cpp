// The start page compiled into the program comes back byte for byte; damaged data never does.
#include "src/page/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zelk {
namespace {

std::string read_source(const char* relative) {
  std::ifstream in(std::filesystem::path(ZELK_SOURCE_DIR) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedFiles, TheStartPageIsTheSourceFile) {
  const std::string source = read_source("dist/index.html");
  ASSERT_FALSE(source.empty());
  const auto page = embedded_file(kStartPagePath);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, source);
  EXPECT_LT(embedded_page_compressed().size(), source.size());
  EXPECT_FALSE(embedded_file("/other.html"));
  EXPECT_FALSE(embedded_file(""));
}

TEST(EmbeddedFiles, DamagedDataExpandsToNothing) {
  const std::string_view good = embedded_page_compressed();
  std::string flipped(good);
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string trailing = std::string(good) + "x";
  for (const std::string_view bad : {good.substr(0, good.size() - 1), good.substr(0, 10), std::string_view(),
                                     std::string_view("not compressed"), std::string_view(flipped),
                                     std::string_view(trailing)})
    EXPECT_FALSE(inflate_bytes(bad)) << bad.size() << " bytes";
}

}  // namespace
}  // namespace zelk
