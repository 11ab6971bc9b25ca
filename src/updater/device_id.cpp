// The device identifier file.
#include "src/updater/device_id.h"

#include <optional>

#include "src/app/app.h"

namespace zelk::updater {

namespace {

// Decodes one UTF-8 scalar at `i`; nothing for an invalid sequence (overlong forms,
// surrogates and values past U+10FFFF included).
std::optional<char32_t> decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  int extra;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  length = static_cast<std::size_t>(extra) + 1;
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::size_t kLongest = 64;

}  // namespace

std::optional<std::string> accept_device_id(std::string_view content) {
  // Valid UTF-8 throughout, and where the text starts and ends once the white space is off.
  std::size_t first = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < content.size();) {
    std::size_t length = 0;
    auto c = decode_at(content, i, length);
    if (!c) return std::nullopt;
    if (!is_white_space(*c)) {
      if (first == std::string_view::npos) first = i;
      end = i + length;
    }
    i += length;
  }
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t size = end - first;
  if (size < 1 || size > kLongest) return std::nullopt;
  return std::string(content.substr(first, size));
}

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string load_device_id(platform::Files& files, platform::Random& random) {
  auto dir = files.app_data_dir();
  if (!dir) return {};
  const auto path = *dir / kDeviceIdFile;
  if (auto content = files.read(path, kDeviceIdFileLimit)) {
    if (auto id = accept_device_id(*content)) return *id;
  }
  std::array<std::uint8_t, 16> bytes{};
  // Without the generator's bytes there is no identifier worth keeping: one made of anything
  // else could be the same on other machines and would stay in the file. The check goes out
  // with the empty value, as without a data folder, and the next check tries again.
  if (!random.fill(bytes)) return {};
  std::string id = format_uuid_v4(bytes);
  // Creates the folder and any missing parent; a failure leaves the identifier unsaved.
  (void)files.write_atomically(path, id);
  return id;
}

std::string load_device_id(App& app) { return load_device_id(*app.platform().files, *app.platform().random); }

}  // namespace zelk::updater
