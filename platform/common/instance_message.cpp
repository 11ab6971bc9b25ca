// The bytes a second copy of the program or the setup program sends the first copy, and how the
// first reads them.
#include "platform/common/instance_message.h"

namespace zelk::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// `text` split at `separator`, each part as valid UTF-8; an empty text is one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(to_valid_utf8(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

InstanceMessage from_parts(std::vector<std::string> parts) {
  InstanceMessage message;
  message.cwd = std::move(parts.front());
  message.args.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
  return message;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in; the narrower
    // ranges keep out overlong forms, surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    }
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // The longest valid start of a sequence is replaced as a whole, by one U+FFFD.
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i + taken]);
      const bool fits = taken == 1 ? (byte >= low && byte <= high) : continuation(byte);
      if (!fits) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    i += taken;
  }
  return out;
}

std::string encode_instance_message(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message = to_valid_utf8(cwd);
  for (const auto& arg : args) {
    message.push_back('\0');
    message.append(to_valid_utf8(arg));
  }
  return message;
}

std::optional<InstanceMessage> decode_instance_message(std::uint32_t kind, std::string_view data) {
  if (kind == kInstanceMessageKind) return from_parts(split(data, '\0'));
  if (kind == kLegacyInstanceMessageKind) {
    const std::size_t end = data.find('\0');
    if (end != std::string_view::npos) data = data.substr(0, end);
    return from_parts(split(data, '|'));
  }
  return std::nullopt;
}

std::optional<InstanceRequest> decode_instance_request(std::uint32_t kind, std::string_view data) {
  if (kind == kQuitRequestKind) {
    if (!data.empty()) return std::nullopt;
    return QuitRequest{};
  }
  if (auto message = decode_instance_message(kind, data)) return *message;
  return std::nullopt;
}

}  // namespace zelk::platform
