// The files the build compiled in: the start page (decompressed on demand) and the icon.
#include "src/page/embedded_files.h"

#include <zlib.h>

#include "src/page/page_recovery.h"
#include "src/app/settings.h"

#include <cstddef>
#include <cstdint>

namespace zelk {

// Serves the compiled-in files by path. The byte arrays are defined elsewhere and come with their
// sizes; the pages are inflated anew on each request, while the icon is copied as it is. The error
// page is also filled in from the settings after inflating.
extern const std::uint8_t kEmbeddedPageCompressed[];
extern const std::size_t kEmbeddedPageCompressedSize;
extern const std::uint8_t kEmbeddedErrorPageCompressed[];
extern const std::size_t kEmbeddedErrorPageCompressedSize;
extern const std::uint8_t kEmbeddedIconPng[];
extern const std::size_t kEmbeddedIconPngSize;

std::string_view embedded_page_compressed() {
  return {reinterpret_cast<const char*>(kEmbeddedPageCompressed), kEmbeddedPageCompressedSize};
}

std::string_view embedded_icon_png() {
  return {reinterpret_cast<const char*>(kEmbeddedIconPng), kEmbeddedIconPngSize};
}

std::optional<std::string> inflate_bytes(std::string_view compressed) {
  // Zeroed so that zlib finds null allocator fields and uses its own allocator.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string output;
  int result = Z_OK;
  // Each round yields at most one buffer: 10000 bytes of output arrive as 4096, 4096 and 1808.
  // Empty input makes no progress, so inflate returns an error and the loop ends.
  while (result == Z_OK) {
    Bytef buffer[4096];
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_OK || result == Z_STREAM_END)
      output.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
    // No progress with input left means the data is cut short.
    if (result == Z_OK && stream.avail_out != 0 && stream.avail_in == 0) result = Z_DATA_ERROR;
  }
  // Bytes left over after the end of the stream count as corrupt too.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  // Comes before either return, so zlib's state is freed on failure as well.
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return output;
}

std::optional<std::string> embedded_file(std::string_view path) {
  if (path == kStartPagePath) return inflate_bytes(embedded_page_compressed());
  if (path == kErrorPagePath) {
    auto page = inflate_bytes(
        {reinterpret_cast<const char*>(kEmbeddedErrorPageCompressed), kEmbeddedErrorPageCompressedSize});
    if (!page) return std::nullopt;
    return error_page_document(*page, settings());
  }
  // A build without an icon answers as for an unknown path, not with an empty file.
  if (path == kIconPath && !embedded_icon_png().empty()) return std::string(embedded_icon_png());
  return std::nullopt;
}

}  // namespace zelk
