// json_echo: writes single JSON values with the engine's writer, one per line, so that tests can
// compare them with another encoder byte for byte.
//
// Each input line is one request, a kind letter followed by its operand:
//   s<hex bytes>   a string, given as the hex digits of its UTF-8 bytes
//   d<number>      a double in any form strtod reads (hexadecimal floats read back exactly)
//   u<decimal>     an unsigned 64-bit integer
// Each output line is the encoded value (the writer escapes every line break it is given).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "json_writer.h"

namespace {

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool decode_hex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t index = 0; index < hex.size(); index += 2) {
    const int high = hex_value(hex[index]);
    const int low = hex_value(hex[index + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) return 2;
    const std::string operand = line.substr(1);
    veltra::JsonWriter writer;
    switch (line[0]) {
      case 's': {
        std::string bytes;
        if (!decode_hex(operand, bytes)) return 2;
        writer.string(bytes);
        break;
      }
      case 'd':
        writer.number(std::strtod(operand.c_str(), nullptr));
        break;
      case 'u':
        writer.unsigned_integer(std::strtoull(operand.c_str(), nullptr, 10));
        break;
      default:
        return 2;
    }
    std::cout << writer.take() << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
