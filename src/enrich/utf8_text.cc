#include "enrich/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace veltra {
namespace {

// ICU's decoding macros take int32_t offsets; every decode below reads a window of at most four
// bytes, so views of any length are safe.
const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    // At most four bytes are read from here, so a local int32_t window is enough.
    const std::string_view window = text.substr(offset, 4);
    int32_t position = 0;
    UChar32 code_point = 0;
    U8_NEXT(bytes_of(window), position, static_cast<int32_t>(window.size()), code_point);
    if (code_point < 0) return false;
    offset += static_cast<size_t>(position);
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const std::string_view window = text.substr(begin, 4);
    int32_t position = 0;
    UChar32 code_point = 0;
    U8_NEXT(bytes_of(window), position, static_cast<int32_t>(window.size()), code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    begin += static_cast<size_t>(position);
  }
  size_t end = text.size();
  while (end > begin) {
    // The last character starts at most four bytes before `end`.
    const size_t window_start = end - begin > 4 ? end - 4 : begin;
    const std::string_view window = text.substr(window_start, end - window_start);
    int32_t position = static_cast<int32_t>(window.size());
    UChar32 code_point = 0;
    U8_PREV(bytes_of(window), 0, position, code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    end = window_start + static_cast<size_t>(position);
  }
  return text.substr(begin, end - begin);
}

}  // namespace veltra
