// The device identifier sent with every update request: kept in the file "device-id" in the
// application data folder, made the first time it is needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/random.h"

namespace zelk {
class App;
}

namespace zelk::updater {

inline constexpr std::string_view kDeviceIdFile = "device-id";
// The most the file is read at; a larger one is broken and a new identifier replaces it.
inline constexpr std::size_t kDeviceIdFileLimit = 4 * 1024;

// What a read file holds, trimmed of Unicode White_Space at both ends, if it is valid UTF-8
// and 1 to 64 bytes remain; otherwise nothing.
std::optional<std::string> accept_device_id(std::string_view content);

// A version-4 UUID in lower-case hexadecimal, 8-4-4-4-12, from 16 random bytes.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// Reads the identifier, or makes one from `random`'s bytes, saves and returns it. Never fails:
// the empty text when the folder cannot be resolved or the generator gives no bytes (nothing is
// written then), a new unsaved identifier when the file cannot be written.
std::string load_device_id(platform::Files& files, platform::Random& random);
std::string load_device_id(App& app);

}  // namespace zelk::updater
