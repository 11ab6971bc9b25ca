// What the page gets of the files the user drops on it or pastes into it: how much it takes
// and how long a drop waits for a file to be read.
#pragma once

#include <cstdint>

namespace zelk {

// The most a drop (or a paste) hands the page, all its files together. The page holds them
// in memory, and so does the program while it hands them over.
inline constexpr std::uint64_t kMaxPageFilesBytes = 64u * 1024 * 1024;

// How long a drop waits for its files; one still unread then (a stalled disk or network
// share) is left out, and the others arrive.
inline constexpr unsigned kPageFilesWaitSeconds = 10;

// Whether the page gets a file of `size` bytes (as the file system says) after files of
// `taken` bytes of the same drop. A file that would take the drop past the limit is left out;
// smaller ones after it are still taken.
bool take_page_file(std::uint64_t size, std::uint64_t taken);

}  // namespace zelk
