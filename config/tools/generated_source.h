// Helpers of the build-time generators: reading a whole file and writing bytes as a C++ array.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

namespace halvoran::config::tools {

// Ends the generator with status 1, so callers need no error path of their own.
[[noreturn]] inline void fail(std::string_view message) {
  // The explicit length is needed because a string_view need not end in a zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

// Binary mode keeps every byte as it is, zero bytes included.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

// `constexpr unsigned char name[] = {...};`
inline void write_array(std::ostream& out, std::string_view name, std::string_view bytes) {
  out << "constexpr unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast through unsigned char matters where char is signed: byte 0xFF is written as 255,
    // not as a huge number. Every 20th value starts a new row.
    out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]))
        << ',';
  }
  out << "\n};\n";
}

}  // namespace halvoran::config::tools
