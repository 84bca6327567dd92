#include "query/source_text.h"

#include "common/require.h"

namespace veltra {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (end > begin && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = next;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines, size_t begin, size_t end) {
  VELTRA_REQUIRE(begin <= end && end <= lines.size());
  std::string joined;
  for (size_t index = begin; index < end; ++index) {
    if (index > begin) joined += '\n';
    joined += lines[index];
  }
  return joined;
}

}  // namespace veltra
