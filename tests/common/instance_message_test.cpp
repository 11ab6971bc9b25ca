// The hand-over message between two copies of the program.
#include "platform/common/instance_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::platform {
namespace {

using namespace std::string_literals;

// The UTF-8 form of U+FFFD, the replacement character. The expected strings are built from it, so
// counting its copies counts the replacements made.
const std::string kFffd = "\xEF\xBF\xBD";

// A cut-off sequence that could still have become valid is replaced as a whole, while a byte that
// can neither start nor continue one is replaced by itself. So E2 82 before "A" gives one
// replacement, but E0 80 AF gives three: 80 may not follow E0, and neither 80 nor AF can start a
// character.
TEST(ToValidUtf8, ReplacesEachMaximalInvalidPartOnce) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The s suffix keeps zero bytes that a plain literal would end at. The literal before "A" is
  // split because a hex escape takes in all hex digits that follow, so "\x82A" would read as one
  // escape. In the mixed row, F1 80 80, E1 80 and C2 each become one replacement before the "b".
  const std::vector<Case> cases = {
      {"ascii", "C:\\Users\\a b", "C:\\Users\\a b"},
      {"korean and emoji", "\xEC\xA0\x9C\xEB\xAA\xA9 \xF0\x9F\x98\x80", "\xEC\xA0\x9C\xEB\xAA\xA9 \xF0\x9F\x98\x80"},
      {"zero byte kept", "a\0b"s, "a\0b"s},
      {"lone continuation", "a\x80z", "a" + kFffd + "z"},
      {"invalid lead", "\xFF\xFE", kFffd + kFffd},
      {"truncated at the end", "ab\xE2\x82", "ab" + kFffd},
      {"truncated before ascii", "\xE2\x82" "A", kFffd + "A"},
      {"truncated four-byte", "\xF0\x9F\x98" "x", kFffd + "x"},
      {"overlong two-byte", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // The example of the Unicode standard for the practice of maximal subparts.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.name;
}

// The zero byte comes before an argument, not after it. No arguments therefore means no zero byte
// at all, and a trailing one stands for a last argument that is empty.
TEST(InstanceMessage, EncodesTheDirectoryThenEachArgumentAfterAZeroByte) {
  struct Case {
    const char* name;
    std::string cwd;
    std::vector<std::string> args;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"plain", "/home/u", {"/usr/bin/zelk-desktop", "--minimized"}, "/home/u\0/usr/bin/zelk-desktop\0--minimized"s},
      {"empty cwd", "", {"zelk"}, "\0zelk"s},
      {"no arguments", "/tmp", {}, "/tmp"},
      {"empty argument", "/tmp", {"zelk", ""}, "/tmp\0zelk\0"s},
      {"invalid bytes replaced", "/home/\xFF", {"a\xC3"}, "/home/" + kFffd + "\0a"s + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_instance_message(c.cwd, c.args), c.bytes) << c.name;
    // The expectation is built from cleaned strings because encoding has already replaced the
    // invalid bytes, so the originals cannot come back. The parentheses around the braces keep
    // their commas from splitting the macro's arguments.
    EXPECT_EQ(decode_instance_message(kInstanceMessageKind, c.bytes),
              (InstanceMessage{to_valid_utf8(c.cwd), [&] {
                                 std::vector<std::string> valid;
                                 for (const auto& a : c.args) valid.push_back(to_valid_utf8(a));
                                 return valid;
                               }()}))
        << c.name;
  }
}

// The legacy kind separates with bars and stops at the first zero byte; the current kind separates
// with zero bytes only, so a bar stays part of the text.
TEST(InstanceMessage, DecodesTheLegacyKindAndRefusesOthers) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::string bytes;
    // Empty means the kind was refused, which differs from a message whose directory and arguments
    // are empty.
    std::optional<InstanceMessage> expected;
  };
  const std::vector<Case> cases = {
      {"legacy", kLegacyInstanceMessageKind, "/home/u|zelk|--minimized", InstanceMessage{"/home/u", {"zelk", "--minimized"}}},
      {"legacy ends at the first zero byte", kLegacyInstanceMessageKind, "/home/u|zelk\0|ignored"s,
       InstanceMessage{"/home/u", {"zelk"}}},
      {"legacy zero byte first", kLegacyInstanceMessageKind, "\0/home/u|zelk"s, InstanceMessage{"", {}}},
      {"legacy empty parts", kLegacyInstanceMessageKind, "||", InstanceMessage{"", {"", ""}}},
      {"current kind keeps bars", kInstanceMessageKind, "/a|b\0c|d"s, InstanceMessage{"/a|b", {"c|d"}}},
      {"current kind empty", kInstanceMessageKind, "", InstanceMessage{"", {}}},
      {"unknown kind", 1544, "/home/u\0zelk"s, std::nullopt},
      {"kind zero", 0, "/home/u", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_instance_message(c.kind, c.bytes), c.expected) << c.name;
}

// The setup program's quit request is one kind with no data; anything near it is not a request
// to quit, and hand-overs read as before.
TEST(InstanceRequest, QuitsOnlyOnTheQuitKindWithoutData) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::string bytes;
    std::optional<InstanceRequest> expected;
  };
  // Empty data is required for the quit kind but is also a valid hand-over, so the kind has to be
  // looked at first. A "--quit" inside a hand-over stays an ordinary argument.
  const std::vector<Case> cases = {
      {"quit", kQuitRequestKind, "", QuitRequest{}},
      {"quit kind with data", kQuitRequestKind, "quit", std::nullopt},
      {"quit kind with a zero byte", kQuitRequestKind, "\0"s, std::nullopt},
      {"next kind", kQuitRequestKind + 1, "", std::nullopt},
      {"kind zero", 0, "", std::nullopt},
      {"hand-over asking to quit is a hand-over", kInstanceMessageKind, "/tmp\0zelk\0--quit"s,
       InstanceMessage{"/tmp", {"zelk", "--quit"}}},
      {"empty hand-over", kInstanceMessageKind, "", InstanceMessage{"", {}}},
      {"legacy hand-over", kLegacyInstanceMessageKind, "/u|zelk", InstanceMessage{"/u", {"zelk"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_instance_request(c.kind, c.bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace zelk::platform
