#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace veltra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The index of the first byte at or after `from` that is not ASCII, or `size`. Most text the engine
// reads is ASCII, so whole eight-byte blocks are tested at once.
size_t skip_ascii(const unsigned char* bytes, size_t from, size_t size) {
  size_t index = from;
  while (index + 8 <= size) {
    uint64_t block;
    std::memcpy(&block, bytes + index, sizeof block);
    if ((block & 0x8080808080808080ull) != 0) break;
    index += 8;
  }
  while (index < size && bytes[index] < 0x80) ++index;
  return index;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t index = 0;
  while ((index = skip_ascii(bytes, index, size)) < size) {
    const unsigned char lead = bytes[index];
    size_t width;
    // Bounds of the second byte: the lead alone cannot rule out overlongs, surrogates and values
    // above U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) second_low = 0xA0;   // overlong
      if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) second_low = 0x90;   // overlong
      if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
      return Utf8Fault{index, 1};
    }
    for (size_t offset = 1; offset < width; ++offset) {
      if (index + offset >= size) return Utf8Fault{index, std::nullopt};
      const unsigned char next = bytes[index + offset];
      const unsigned char low = offset == 1 ? second_low : 0x80;
      const unsigned char high = offset == 1 ? second_high : 0xBF;
      if (next < low || next > high) return Utf8Fault{index, offset};
    }
    index += width;
  }
  return std::nullopt;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::optional<Utf8Fault> fault = find_utf8_fault(bytes);
    if (!fault) {
      out.append(bytes);
      return;
    }
    out.append(bytes.substr(0, fault->index));
    out.append(kReplacement);
    bytes.remove_prefix(fault->index + fault->length.value_or(bytes.size() - fault->index));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

}  // namespace veltra
