// A new, empty folder with a name of its own, made through std::filesystem so that the tests
// run on every platform the program is built for.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace zelk::testkit {

// `parent/prefix` followed by six random characters; nothing when no such folder can be made.
inline std::optional<std::filesystem::path> make_unique_dir(const std::filesystem::path& parent,
                                                            const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(random)]);
    std::error_code ec;
    const auto path = parent / name;
    // create_directory answers false for a folder that is already there: try another name.
    if (std::filesystem::create_directory(path, ec)) return path;
    if (ec && ec != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zelk::testkit
