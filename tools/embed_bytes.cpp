// Build tool: writes a file's bytes, unchanged, as a C++ byte array with a given name.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zelk-embed-bytes INPUT OUTPUT.cpp NAME\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string name = argv[3];
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[1] << " at build time.\n"
      << "#include <cstddef>\n#include <cstdint>\n"
      << "namespace zelk {\n"
      << "extern const std::uint8_t " << name << "[];\n"
      << "extern const std::size_t " << name << "Size;\n"
      << "const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < input.size(); ++i) {
    if (i % 16 == 0) out << "\n ";
    out << " " << static_cast<unsigned>(static_cast<unsigned char>(input[i])) << ",";
  }
  // A zero keeps the array valid for an empty input; the size excludes it.
  out << "\n  0};\nconst std::size_t " << name << "Size = " << input.size() << ";\n}  // namespace zelk\n";
  return out ? 0 : 1;
}
