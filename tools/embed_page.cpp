// Build tool: compresses a file with zlib (deflate, the zlib format) and writes it as a C++
// byte array under the given symbol. zlib is on every platform the program is built for, so
// both decode the embedded pages with the same code.
#include <zlib.h>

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
  const std::string symbol = argc == 4 ? argv[3] : "kEmbeddedPageCompressed";
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uLongf output_size = compressBound(static_cast<uLong>(input.size()));
  std::vector<Bytef> output(output_size);
  if (compress2(output.data(), &output_size, reinterpret_cast<const Bytef*>(input.data()),
                static_cast<uLong>(input.size()), Z_BEST_COMPRESSION) != Z_OK) {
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
  for (uLongf i = 0; i < output_size; ++i) {
    if (i % 16 == 0) out << "\n ";
    out << " " << static_cast<unsigned>(output[i]) << ",";
  }
  out << "\n};\nconst std::size_t " << symbol << "Size = " << output_size << ";\n}  // namespace zelk\n";
  return out ? 0 : 1;
}
