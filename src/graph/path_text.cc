/*
 * Turns operating-system bytes into valid UTF-8 one sequence at a time: sequence_length checks the
 * lead byte and the allowed range of each continuation byte, and lossy_utf8_text copies valid
 * sequences and writes one U+FFFD per maximal invalid prefix. The path functions read names as
 * text without touching the file system.
 */
#include "graph/path_text.h"

namespace veltra {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the front of `bytes`, or, when it is invalid, minus the
// length of its maximal invalid prefix (which one U+FFFD replaces).
int sequence_length(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  // The second byte's range narrows for E0 and F0 (no overlong forms), ED (no surrogates) and F4
  // (nothing above U+10FFFF); later bytes take 80 to BF.
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF never lead a sequence, so each is one invalid byte.
    return -1;
  }
  for (int index = 1; index < length; ++index) {
    // Input ending mid-sequence: E2 82 at the end gives -2, and one U+FFFD replaces both bytes.
    if (static_cast<size_t>(index) >= bytes.size()) return -index;
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool valid = index == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    // The offending byte is not consumed but read again as a lead: E2 41 gives -1, then 41 is kept
    // as "A".
    if (!valid) return -index;
  }
  return length;
}

}  // namespace

std::string lossy_utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const int length = sequence_length(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<size_t>(length)));
      bytes.remove_prefix(static_cast<size_t>(length));
    } else {
      text.append(kReplacementCharacter);
      bytes.remove_prefix(static_cast<size_t>(-length));
    }
  }
  return text;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (component == ".") {
      // A leading "." names the current directory; any later one is no component at all.
      if (start == 0) return std::nullopt;
      end = start;
      continue;
    }
    return component;
  }
}

std::string_view parent_folder(std::string_view rel_path) {
  const size_t slash = rel_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view folder = rel_path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace veltra
