// The address parser against the WHATWG URL parser of Node, over a corpus of tricky addresses,
// plus what the corpus cannot show.
#include "src/base/url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

// Runs parse_url over many addresses and compares the parts it returns with known answers. For the
// corpus those come from a Node script: both sides read the same file, the script prints one JSON
// object per address, and answers are paired with addresses by position. Escapes stay undecoded
// until just before our parser is called, so the raw line can serve as the key that proves the
// pairing. The remaining tests use fixed tables for default ports, refused hosts and the split
// after the host.
const std::filesystem::path kFixtures = std::filesystem::path(ZELK_SOURCE_DIR) / "tests" / "fixtures";
constexpr const char* kNode = "/usr/bin/node";

// The corpus escapes, decoded the same way as the Node script does.
std::string decode_line(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash that ends the line has nothing to escape and stays as it is.
    if (line[i] != '\\' || i + 1 == line.size()) {
      out.push_back(line[i]);
      continue;
    }
    char e = line[i + 1];
    // Both digits must lie inside the line: "\x41" has size 4, so index 3 is still valid and gives
    // "A", while "\x4" falls through to the default case and is kept as written. The casts matter
    // because isxdigit is undefined for negative char values.
    if (e == 'x' && i + 3 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
      i += 3;
      continue;
    }
    switch (e) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(e); break;
    }
    ++i;
  }
  return out;
}

// Reads in binary so that no byte is translated, and skips blank lines and those starting with
// "#". The script has to skip the same ones, or the counts differ. A file that cannot be opened
// gives an empty list, which the size check in the test catches.
std::vector<std::string> corpus_lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

std::vector<nlohmann::json> run_reference(const std::filesystem::path& corpus) {
  std::string command = std::string(kNode) + " " + shell_quote((kFixtures / "whatwg_url.mjs").string()) + " " +
                        shell_quote(corpus.string());
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<nlohmann::json> answers;
  if (!pipe) return answers;
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  std::istringstream lines(output);
  // A line that is not JSON becomes a discarded value instead of an exception; it still takes its
  // place in the list and later fails the is_object check under its own address.
  for (std::string line; std::getline(lines, line);)
    answers.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
  return answers;
}

TEST(UrlParser, AgreesWithWhatwgOnTheCorpus) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the build machine's node";
#endif
  if (!std::filesystem::exists(kNode))
    GTEST_SKIP() << kNode << " is missing; install Debian's nodejs package to compare with WHATWG URL";
  const auto corpus = kFixtures / "url_corpus.txt";
  const auto lines = corpus_lines(corpus);
  ASSERT_GT(lines.size(), 50u) << "corpus not found at " << corpus;
  const auto answers = run_reference(corpus);
  ASSERT_EQ(answers.size(), lines.size()) << "the Node script did not answer every line";

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const auto& node = answers[i];
    SCOPED_TRACE("address: " + line);
    ASSERT_TRUE(node.is_object());
    // The script echoes the raw line, so a shift in the order shows here and not as a puzzling
    // mismatch of parts.
    ASSERT_EQ(node.value("line", ""), line);

    auto ours = parse_url(decode_line(line));
    EXPECT_EQ(ours.has_value(), node.value("ok", false));
    // Parts are compared only when both accept the address; a disagreement has already been
    // reported just above.
    if (!ours || !node.value("ok", false)) continue;

    EXPECT_EQ(ours->scheme + ":", node.value("protocol", ""));
    EXPECT_EQ(ours->host.has_value(), node.value("has_host", false));
    // The "?" default can never equal an empty host, so an answer lacking the key fails even where
    // no host is expected.
    EXPECT_EQ(ours->host.value_or(""), node.value("host", "?"));
    EXPECT_EQ(ours->port ? std::to_string(*ours->port) : std::string(), node.value("port", "?"));
  }
}

TEST(UrlParser, EffectivePortFallsBackToTheSchemeDefault) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> effective;
  };
  const Case cases[] = {
      {"https://a/", 443},     {"https://a:443/", 443}, {"https://a:8443/", 8443}, {"http://a/", 80},
      {"ws://a/", 80},         {"wss://a/", 443},       {"ftp://a/", 21},          {"http://a:0/", 0},
      {"file:///x", std::nullopt}, {"mailto:x", std::nullopt}, {"foo://h/", std::nullopt}, {"foo://h:7/", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->effective_port(), c.effective);
  }
  EXPECT_EQ(default_port("gopher"), std::nullopt);
}

TEST(UrlParser, RefusesNonAsciiHostNames) {
  // Node would map these through IDNA; the webview never hands them over unmapped.
  for (const char* text : {"https://bücher.example/", "https://b%C3%BCcher.example/", "https://ａｐｐ.zelk.kr/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_url(text));
  }
  // The encoded form is plain ASCII and therefore accepted, with its host lowercased.
  auto punycode = parse_url("https://XN--BCHER-KVA.example/");
  ASSERT_TRUE(punycode);
  EXPECT_EQ(punycode->host, "xn--bcher-kva.example");
}

TEST(UrlParser, SplitsPathQueryAndFragment) {
  struct Case {
    const char* text;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const Case cases[] = {
      {"https://a/p/q?x=1&y#frag?#", "/p/q", "x=1&y", "frag?#"},
      {"https://a", "/", std::nullopt, std::nullopt},
      {"https://a?#", "/", "", ""},
      {"https://a\\b\\c", "/b/c", std::nullopt, std::nullopt},
      {"mailto:a@b?subject=hi", "a@b", "subject=hi", std::nullopt},
      {"foo://h", "", std::nullopt, std::nullopt},
      {"https://a/#b?c", "/", std::nullopt, "b?c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

}  // namespace
}  // namespace zelk
