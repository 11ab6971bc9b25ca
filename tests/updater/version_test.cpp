// Version parsing and precedence, checked against node's semver package where semver and this
// program agree on the rules (everything but build metadata, which semver ignores here).
#include "src/updater/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

// Folds an ordering into -1, 0 or 1, so one value can be compared both with a table's expected
// number and with the integer node reports. Because the result is symmetric around zero, negating
// it gives the answer for the swapped pair.
int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

struct Pair {
  const char* a;
  const char* b;
  int expected;  // compare(a, b)
};

// Without build metadata: each is checked against node's semver too.
constexpr Pair kPrecedence[] = {
    {"0.2.3", "0.2.3", 0},
    {"0.2.4", "0.2.3", 1},
    {"0.2.3-beta.1", "0.2.3", -1},
    {"0.2.4-beta.1", "0.2.3", 1},
    {"1.0.0", "0.99.99", 1},
    {"0.10.0", "0.9.0", 1},
    {"2.0.0", "10.0.0", -1},
    {"1.0.0-alpha", "1.0.0-alpha.1", -1},
    {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
    {"1.0.0-alpha.beta", "1.0.0-beta", -1},
    {"1.0.0-beta", "1.0.0-beta.2", -1},
    {"1.0.0-beta.2", "1.0.0-beta.11", -1},
    {"1.0.0-beta.11", "1.0.0-rc.1", -1},
    {"1.0.0-rc.1", "1.0.0", -1},
    {"1.0.0-1", "1.0.0-a", -1},
    {"1.0.0-a", "1.0.0-A", 1},
    {"1.0.0-a-b", "1.0.0-a", 1},
    {"1.0.0-0", "1.0.0-00a", -1},
};

// Where node's semver answers otherwise: build metadata breaks ties here (semver calls these
// equal), and numbers past JavaScript's safe integers are still exact.
constexpr Pair kOwnPrecedence[] = {
    {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
    {"1.0.0+1", "1.0.0", 1},
    {"1.0.0", "1.0.0+0", -1},
    {"1.0.0+b.2", "1.0.0+b.11", -1},
    {"1.0.0+2", "1.0.0+a", -1},
    {"1.0.0+a", "1.0.0+a.1", -1},
    {"1.0.0+007", "1.0.0+8", -1},
    {"1.0.0+x", "1.0.0+x", 0},
    {"1.0.0-rc.1+zzz", "1.0.0", -1},  // the pre-release decides before build metadata
};

// Refusal depends on where a part stands. A leading zero is refused in the three main numbers and
// in "1.2.3-01", yet the tables above accept "00a" (not purely digits) and build "007". The last
// entry exceeds 18446744073709551615, the largest 64-bit value, which is refused as a main number
// though a pre-release number of that length parses.
constexpr const char* kInvalid[] = {
    "", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
    "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.-3", "-1.2.3", "1.2.3-é", "1.2.99999999999999999999",
};

TEST(VersionTest, PrecedenceTable) {
  auto check = [](const Pair& p) {
    SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
    auto a = parse_version(p.a);
    auto b = parse_version(p.b);
    // A failed ASSERT returns from the lambda only, so the remaining rows are still checked.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(sign(compare_versions(*a, *b)), p.expected);
    // Each row also tests the swapped order, so the tables need list a pair just once.
    EXPECT_EQ(sign(compare_versions(*b, *a)), -p.expected);
    // Printing gives back the text.
    EXPECT_EQ(a->to_string(), p.a);
  };
  for (const auto& p : kPrecedence) check(p);
  for (const auto& p : kOwnPrecedence) check(p);
}

TEST(VersionTest, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text));
  }
  // Every leading lowercase "v" goes, not just one, while a capital "V" stays.
  EXPECT_EQ(strip_v("vvv1.2.3"), "1.2.3");
  EXPECT_EQ(strip_v("V1.2.3"), "V1.2.3");
}

TEST(VersionTest, AgreesWithNodeSemver) {
  if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
  const std::filesystem::path script = std::filesystem::path(ZELK_SOURCE_DIR) / "tests/fixtures/semver_compare.cjs";
  if (!std::filesystem::exists("/usr/bin/node") || !std::filesystem::exists("/usr/share/nodejs/semver"))
    GTEST_SKIP() << "node and Debian's node-semver are needed (scripts/deps installs them)";
  testkit::TempDir dir;
  std::string input;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& p : kPrecedence) pairs.emplace_back(p.a, p.b);
  // Each pair travels as one line with a space between its halves, so an empty text or one
  // containing a space would garble it. The partner "1.0.0" is valid, leaving the bad text as the
  // sole reason for a refusal. That adds 16 of the 20 entries to the 18 precedence rows.
  for (const char* bad : kInvalid)
    // semver takes a leading "v"; this program strips it before parsing.
    if (std::string(bad).find(' ') == std::string::npos && *bad != '\0' && *bad != 'v') pairs.emplace_back(bad, "1.0.0");
  for (const auto& [a, b] : pairs) input += a + " " + b + "\n";
  const auto file = dir.path() / "pairs.txt";
  testkit::write_file(file, input);

  // popen hands this to a shell, hence the quoting of both paths. NODE_PATH lets the script find
  // the system-wide semver module.
  const std::string command = "NODE_PATH=/usr/share/nodejs /usr/bin/node " + testkit::shell_quote(script.string()) +
                              " " + testkit::shell_quote(file.string());
  // pclose as the deleter also reaps the child when an ASSERT leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  std::istringstream lines(output);
  // Answers carry no key that is checked here: line i is taken as the answer to pairs[i], so the
  // script must keep the input order.
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    // Stops before pairs[i] would read past the end if node prints extra lines.
    ASSERT_LT(i, pairs.size());
    const auto& [a, b] = pairs[i];
    SCOPED_TRACE(a + " vs " + b);
    auto node = nlohmann::json::parse(line);
    auto ours_a = parse_version(a);
    auto ours_b = parse_version(b);
    EXPECT_EQ(ours_a.has_value(), node["a"].get<bool>());
    EXPECT_EQ(ours_b.has_value(), node["b"].get<bool>());
    // An order exists only when both texts parse; for a refused text the two checks above are the
    // whole comparison.
    if (ours_a && ours_b) {
      EXPECT_EQ(sign(compare_versions(*ours_a, *ours_b)), node["cmp"].get<int>());
    }
  }
  // Catches a script that stops early. With no output at all the loop body never runs, and this
  // alone fails the test.
  EXPECT_EQ(i, pairs.size()) << "node answered " << i << " of " << pairs.size() << " lines";
}

}  // namespace
}  // namespace zelk::updater
