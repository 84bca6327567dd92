// Fixed-width little-endian integers, as the store's values and the extraction cache write them, and
// the room a decoder may reserve up front for a count it has read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace veltra {

inline void put_u64(uint64_t value, std::string& out) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, 8);
}

inline void put_u32(uint32_t value, std::string& out) {
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, 4);
}

// Room reserved up front from a decoded count, whatever the count says.
inline constexpr size_t kMaxReservedBytes = size_t{1} << 20;

// How many elements to reserve for `count` announced ones, each encoded in at least
// `min_encoded_size` bytes, when `remaining` bytes are left: never more than could still arrive, and
// never more than kMaxReservedBytes of room.
template <class Element>
size_t reservation(uint64_t count, size_t remaining, size_t min_encoded_size) {
  return static_cast<size_t>(
      std::min<uint64_t>({count, remaining / min_encoded_size, kMaxReservedBytes / sizeof(Element)}));
}

}  // namespace veltra
