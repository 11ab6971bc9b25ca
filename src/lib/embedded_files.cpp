// The files the build compiled in: the start page (decompressed on demand) and the icon.
#include "src/lib/embedded_files.h"

#include <brotli/decode.h>

#include "src/lib/page_recovery.h"
#include "src/lib/settings.h"

#include <cstddef>
#include <cstdint>

namespace zelk {

// Serves the compiled-in files by path. Both pages are stored Brotli-compressed and unpacked anew
// on each request, while the icon is handed out as stored; an unknown path or a failed
// decompression gives no value. Each array has a separate size because sizeof cannot be applied to
// an array of unknown bound.
extern const std::uint8_t kEmbeddedPageBrotli[];
extern const std::size_t kEmbeddedPageBrotliSize;
extern const std::uint8_t kEmbeddedErrorPageBrotli[];
extern const std::size_t kEmbeddedErrorPageBrotliSize;
extern const std::uint8_t kEmbeddedIconPng[];
extern const std::size_t kEmbeddedIconPngSize;

std::string_view embedded_page_brotli() {
  return {reinterpret_cast<const char*>(kEmbeddedPageBrotli), kEmbeddedPageBrotliSize};
}

std::string_view embedded_icon_png() {
  return {reinterpret_cast<const char*>(kEmbeddedIconPng), kEmbeddedIconPngSize};
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string output;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass appends only the part of the buffer that was filled, so 5000 bytes come out as 4096
  // and then 904. The whole input is given up front, so a request for more input also ends the
  // loop.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[4096];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input that was cut short did not end in success, and leftover input means bytes after the end
  // of the stream; both are refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return output;
}

std::optional<std::string> embedded_file(std::string_view path) {
  if (path == kStartPagePath) return brotli_decompress(embedded_page_brotli());
  if (path == kErrorPagePath) {
    auto page = brotli_decompress(
        {reinterpret_cast<const char*>(kEmbeddedErrorPageBrotli), kEmbeddedErrorPageBrotliSize});
    if (!page) return std::nullopt;
    return error_page_document(*page, settings());
  }
  // An empty icon counts as no file, not as a file of zero bytes.
  if (path == kIconPath && !embedded_icon_png().empty()) return std::string(embedded_icon_png());
  return std::nullopt;
}

}  // namespace zelk
