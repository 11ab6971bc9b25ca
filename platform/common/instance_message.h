// The messages the first copy of the program takes: a second copy's hand-over (its working
// directory and its arguments), and the setup program's request to quit before it replaces or
// removes the program's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelk::platform {

inline constexpr std::uint32_t kInstanceMessageKind = 1543;
inline constexpr std::uint32_t kLegacyInstanceMessageKind = 1542;
// The setup program's request, with no data (installer/zelk-desktop.nsi sends it).
inline constexpr std::uint32_t kQuitRequestKind = 1544;

struct InstanceMessage {
  std::string cwd;
  std::vector<std::string> args;
  bool operator==(const InstanceMessage&) const = default;
};

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The working directory, then for each argument a zero byte and the argument; no terminator.
std::string encode_instance_message(std::string_view cwd, const std::vector<std::string>& args);

// Kind 1543 splits at zero bytes; kind 1542 ends at the first zero byte and splits at "|".
// Other kinds give nothing.
std::optional<InstanceMessage> decode_instance_message(std::uint32_t kind, std::string_view data);

struct QuitRequest {
  bool operator==(const QuitRequest&) const = default;
};
using InstanceRequest = std::variant<InstanceMessage, QuitRequest>;

// A hand-over of either kind, or the quit request: kind 1544 with no data. A quit kind with data
// and every other kind give nothing.
std::optional<InstanceRequest> decode_instance_request(std::uint32_t kind, std::string_view data);

}  // namespace zelk::platform
