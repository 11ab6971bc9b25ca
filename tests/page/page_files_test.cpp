// How much of a drop the page takes: the limit holds for all files together, exactly at its
// edge, and no size (the metadata of a sparse or broken file says anything) wraps past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "src/page/page_files.h"

namespace zelk {
namespace {

TEST(PageFiles, TakesWhatFitsWithinTheLimitOfTheWholeDrop) {
  constexpr std::uint64_t kMax = kMaxPageFilesBytes;
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t size, taken;
    bool taken_now;
  };
  const std::vector<Case> cases = {
      {0, 0, true},                    // an empty file is a file
      {1, 0, true},
      {kMax, 0, true},                 // one file exactly at the limit
      {kMax + 1, 0, false},
      {2ull << 30, 0, false},          // a 2 GiB file
      {kMax / 2, kMax / 2, true},      // together exactly at the limit
      {kMax / 2 + 1, kMax / 2, false},
      {0, kMax, true},                 // nothing more fits, but nothing is nothing
      {1, kMax, false},
      {kHuge, 0, false},               // sums that would wrap
      {kHuge, 1, false},
      {1, kHuge, false},
      {0, kMax + 1, false},            // already past it
  };
  for (const auto& c : cases)
    EXPECT_EQ(take_page_file(c.size, c.taken), c.taken_now) << c.size << " after " << c.taken;
}

TEST(PageFiles, ALargeFileLeftOutLeavesRoomForTheSmallerOnesAfterIt) {
  std::uint64_t taken = 0;
  std::vector<bool> got;
  for (std::uint64_t size : {std::uint64_t{10} << 20, std::uint64_t{2} << 30, std::uint64_t{60} << 20,
                             std::uint64_t{54} << 20, std::uint64_t{1} << 20}) {
    const bool take = take_page_file(size, taken);
    if (take) taken += size;
    got.push_back(take);
  }
  EXPECT_EQ(got, (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(taken, kMaxPageFilesBytes);
}

}  // namespace
}  // namespace zelk
