// Build tool: compresses a file with Brotli and writes it as a C++ byte array.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: zelk-embed INPUT OUTPUT.cpp [SYMBOL]\n";
    return 2;
  }
  const std::string symbol = argc == 4 ? argv[3] : "kEmbeddedPageBrotli";
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()) + 64);
  size_t output_size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &output_size, output.data())) {
    std::cerr << "compression failed\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[1] << " at build time.\n"
      << "#include <cstddef>\n#include <cstdint>\n"
      << "namespace zelk {\n"
      << "extern const std::uint8_t " << symbol << "[];\n"
      << "extern const std::size_t " << symbol << "Size;\n"
      << "const std::uint8_t " << symbol << "[] = {";
  for (size_t i = 0; i < output_size; ++i) {
    if (i % 16 == 0) out << "\n ";
    out << " " << static_cast<unsigned>(output[i]) << ",";
  }
  out << "\n};\nconst std::size_t " << symbol << "Size = " << output_size << ";\n}  // namespace zelk\n";
  return out ? 0 : 1;
}
