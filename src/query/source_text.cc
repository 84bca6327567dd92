#include "query/source_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "common/utf8.h"
#include "query/path_text.h"

namespace veltra {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_utf8_file(const std::string& path) {
  if (!is_os_path(path)) return CoreError::io_text("file name contained an unexpected NUL byte");
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  std::string text;
  // The buffer grows with what is actually read, never with a size announced by the file system.
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return CoreError::io(errno);
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  if (!is_utf8(text)) return CoreError::io_text("stream did not contain valid UTF-8");
  return text;
}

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
  assert(begin <= end && end <= lines.size());
  std::string joined;
  for (size_t index = begin; index < end; ++index) {
    if (index > begin) joined += '\n';
    joined += lines[index];
  }
  return joined;
}

}  // namespace veltra
