/*
 * Classifies each UTF-8 sequence with one helper, which is_valid_utf8 uses to reject and
 * lossy_utf8 uses to replace bad bytes.
 */
#include "query/utf8_text.h"

namespace veltra {
namespace {

// The length of the valid sequence starting at bytes[i] (> 0), or 0 with `invalid` set to the length
// of the maximal subpart of a sequence there (at least 1), which one U+FFFD replaces.
size_t sequence_length(std::string_view bytes, size_t i, size_t& invalid) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  invalid = 1;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 would start overlong two-byte forms. They, F5 to FF and stray continuation bytes all
  // take the final branch and count as one invalid byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a second byte of at least A0 (no overlong forms), and ED at most 9F (no
    // surrogates).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs a second byte of at least 90 (no overlong forms), and F4 at most 8F (nothing above
    // U+10FFFF).
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return 0;
    const unsigned char next = byte(i + k);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    // `invalid` grows with each accepted continuation byte. For E2 82 41, the bytes E2 82 form one
    // subpart (invalid = 2) and 41 is read next as ASCII.
    invalid = k + 1;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  size_t invalid = 0;
  while (i < bytes.size()) {
    const size_t length = sequence_length(bytes, i, invalid);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  size_t invalid = 0;
  while (i < bytes.size()) {
    const size_t length = sequence_length(bytes, i, invalid);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      // Resumes after the maximal subpart, so each subpart yields exactly one replacement
      // character.
      i += invalid;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

}  // namespace veltra
