#include "extract/path_text.h"

#include <cstdint>

namespace veltra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the front of `bytes`, or 0 when the first byte does
// not start one. `*prefix` receives the length of the longest prefix that could still begin a
// sequence (at least 1): the part replaced by one U+FFFD when the sequence is ill-formed.
size_t sequence_length(std::string_view bytes, size_t* prefix) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(0);
  *prefix = 1;
  if (lead < 0x80) return 1;
  size_t need;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return 0;
    const uint8_t next = byte(i);
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    *prefix = i + 1;
  }
  return need;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t prefix;
    const size_t length = sequence_length(bytes.substr(i), &prefix);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = i;  // copy well-formed runs whole
    while (run < bytes.size()) {
      if (static_cast<uint8_t>(bytes[run]) < 0x80) {
        ++run;
        continue;
      }
      size_t prefix;
      const size_t length = sequence_length(bytes.substr(run), &prefix);
      if (length == 0) break;
      run += length;
    }
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i < bytes.size()) {
      size_t prefix;
      sequence_length(bytes.substr(i), &prefix);
      out.append(kReplacement);
      i += prefix;
    }
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

std::optional<std::string_view> final_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace veltra
