// The device identifier file.
#include "src/updater/device_id.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/fakes/fake_platform.h"

namespace zelk::updater {
namespace {

// Checks how a device identifier is judged, made and kept. accept_device_id() trims and judges a
// file's text, format_uuid_v4() turns sixteen bytes into an identifier, and load_device_id() tries
// the file first and draws from the generator only if that gives nothing acceptable. The fakes
// count writes and fills, which tells a kept identifier from a new one. An empty result means that
// none could be had.
const std::filesystem::path kFile = "/home/user/.config/com.pomet.desktop/device-id";
// Lower-case hex with the version digit 4 and a variant digit of 8, 9, a or b. regex_match needs
// the whole text to fit, so a trailing line end would fail.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(DeviceIdTest, WhatAFileMayHold) {
  const std::string id64(64, 'x');
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> accepted;
  };
  // The limit of 64 counts bytes, not characters, after trimming: two blanks, 64 bytes and a line
  // end pass, while one Korean syllable of 3 bytes plus 62 letters makes 65 and is refused. Some
  // literals are split because a hex escape would otherwise take in the letters after it.
  const Case cases[] = {
      {"a plain identifier", "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
      {"with a line end", "abc\n", "abc"},
      {"white space both ends", " \t\r\nabc\r\n\v\f", "abc"},
      {"Unicode white space", "\u3000\u00A0abc\u2028\u0085", "abc"},
      {"inner blanks kept", "a b", "a b"},
      {"upper case kept", "ABC-DEF", "ABC-DEF"},
      {"exactly 64 bytes", id64, id64},
      {"64 bytes after trimming", "  " + id64 + "\n", id64},
      {"65 bytes", id64 + "y", std::nullopt},
      {"64 bytes of Korean and more", std::string("\xEA\xB0\x80") + std::string(62, 'k'), std::nullopt},
      {"empty", "", std::nullopt},
      {"blanks only", " \n\t ", std::nullopt},
      {"invalid UTF-8", "abc\xFF", std::nullopt},
      {"a lone continuation byte", "\x80" "abc", std::nullopt},
      {"an overlong form", "\xC0\xAF", std::nullopt},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"cut short", "abc\xE2\x80", std::nullopt},
      {"a zero-width space is not white space", "\u200Babc", "\u200Babc"},
      {"a control character other than tab passes here", "a\x01" "b", "a\x01" "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(accept_device_id(c.content), c.accepted);
  }
}

TEST(DeviceIdTest, UuidBits) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // Only six bits are fixed: byte 6 goes from ff to 4f and byte 8 from ff to bf. With zeros the
  // same bytes become 40 and 80.
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(DeviceIdTest, MadeOnceFromTheGeneratorsBytesThenReused) {
  fakes::FakeFiles files;
  fakes::FakeRandom random;  // gives 00 01 02 ... 0f
  const std::string first = load_device_id(files, random);
  // The generator's bytes in order, except that 06 became 46 and 08 became 88.
  EXPECT_EQ(first, "00010203-0405-4607-8809-0a0b0c0d0e0f");
  EXPECT_EQ(files.files[kFile], first);  // no line end
  EXPECT_EQ(load_device_id(files, random), first);
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(random.fills, 1);  // a kept identifier draws nothing
}

TEST(DeviceIdTest, AcceptableFilesAreLeftAloneOthersReplaced) {
  // The caller gets the trimmed text, but the file keeps its blanks: tidying up is no reason to
  // write.
  for (const auto& [content, sent] : {std::pair<std::string, std::string>{"abc\n", "abc"}, {"  MINE  ", "MINE"}}) {
    fakes::FakeFiles files;
    fakes::FakeRandom random;
    files.files[kFile] = content;
    EXPECT_EQ(load_device_id(files, random), sent);
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(files.files[kFile], content);
  }
  // The last entry would trim to "MINE" and be accepted; its size, 4 bytes over the limit, is what
  // gets it replaced.
  for (const std::string& content : {std::string(), std::string("   "), std::string("bad\xFF"), std::string(65, 'x'),
                                    // A good identifier in a file larger than is read.
                                    "MINE" + std::string(kDeviceIdFileLimit, ' ')}) {
    fakes::FakeFiles files;
    fakes::FakeRandom random;
    files.files[kFile] = content;
    const std::string id = load_device_id(files, random);
    EXPECT_TRUE(std::regex_match(id, kUuidV4));
    EXPECT_EQ(files.files[kFile], id);
  }
}

TEST(DeviceIdTest, FailuresNeverReachTheCaller) {
  fakes::FakeRandom random;
  // The file cannot be written: a new identifier every time, nothing saved.
  fakes::FakeFiles read_only;
  read_only.fail_writes = true;
  const std::string a = load_device_id(read_only, random);
  // Both calls share one generator, so the second identifier comes from a later fill and differs
  // from the first.
  const std::string b = load_device_id(read_only, random);
  EXPECT_TRUE(std::regex_match(a, kUuidV4));
  EXPECT_NE(a, b);
  // A read-only file with an acceptable identifier is used.
  read_only.files[kFile] = "kept";
  EXPECT_EQ(load_device_id(read_only, random), "kept");
  // No folder: the empty text, nothing touched.
  fakes::FakeFiles nowhere;
  nowhere.dir.reset();
  EXPECT_EQ(load_device_id(nowhere, random), "");
  EXPECT_EQ(nowhere.writes, 0);
}

TEST(DeviceIdTest, AGeneratorThatGivesNothingLeavesTheIdentifierEmptyAndTheFileAsItWas) {
  fakes::FakeRandom random;
  random.error = "the system's random generator failed";
  fakes::FakeFiles none;  // no file yet
  fakes::FakeFiles blank;
  blank.files[kFile] = "  \n";
  for (fakes::FakeFiles* files : {&none, &blank}) {
    // A copy of the whole map, so a file newly created in the empty case would show as well as a
    // changed one.
    const auto before = files->files;
    EXPECT_EQ(load_device_id(*files, random), "");
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(files->files, before);
  }
  // An acceptable file needs no generator.
  fakes::FakeFiles kept;
  kept.files[kFile] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  // The generator is still failing here, so this result can come only from the file.
  EXPECT_EQ(load_device_id(kept, random), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  // Once the generator delivers again, the next check makes and keeps an identifier.
  random.error.reset();
  // Uses the blank file from the loop above: its text is still not acceptable, so it is replaced
  // now.
  const std::string made = load_device_id(blank, random);
  EXPECT_TRUE(std::regex_match(made, kUuidV4)) << made;
  EXPECT_EQ(blank.files[kFile], made);
}

}  // namespace
}  // namespace zelk::updater
