#include "query/source_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "common/path_text.h"
#include "common/require.h"
#include "common/utf8.h"

namespace veltra {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

// Checks UTF-8 piece by piece: a character split between two pieces is carried to the next.
class Utf8Stream {
 public:
  // False once the bytes so far cannot be the start of UTF-8 text.
  bool feed(std::string_view piece) {
    carried_.append(piece);
    const std::optional<Utf8Fault> fault = find_utf8_fault(carried_);
    if (!fault) {
      carried_.clear();
      return true;
    }
    if (fault->length) return false;
    carried_.erase(0, fault->index);
    return true;
  }
  // True when the text ended on a whole character.
  bool finish() const { return carried_.empty(); }

 private:
  std::string carried_;
};

}  // namespace

std::string LineWindow::join(uint64_t begin, uint64_t stop) const {
  std::string joined;
  if (begin >= stop) return joined;
  VELTRA_REQUIRE(first <= begin && stop <= first + lines.size());
  for (uint64_t index = begin; index < stop; ++index) {
    if (index > begin) joined += '\n';
    joined += lines[index - first];
  }
  return joined;
}

Result<LineWindow> read_line_window(const std::string& os_path, uint64_t first, uint64_t end) {
  // The system would read only the part before a NUL and open another file.
  if (!is_os_path(os_path)) return CoreError::io_text("file name contained an unexpected NUL byte");
  const FileDescriptor file(::open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return CoreError::io(errno);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return CoreError::io(errno);
  if (!S_ISREG(status.st_mode)) return CoreError::io_text(os_path + " is not a regular file");

  LineWindow window;
  window.first = first;
  Utf8Stream utf8;
  std::string piece(kPieceBytes, '\0');
  uint64_t line = 0;            // index of the line being read
  bool line_open = false;       // some byte of line `line` has been read
  std::string* kept = nullptr;  // where the bytes of line `line` go, when it is in the window
  uint64_t kept_bytes = 0;
  for (;;) {
    const ssize_t count = ::read(file.get(), piece.data(), piece.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return CoreError::io(errno);
    }
    if (count == 0) break;
    const std::string_view bytes(piece.data(), static_cast<size_t>(count));
    if (!utf8.feed(bytes)) return CoreError::io_text("stream did not contain valid UTF-8");
    size_t begin = 0;
    while (begin < bytes.size()) {
      if (!line_open) {
        line_open = true;
        kept = nullptr;
        if (line >= first && line < end) kept = &window.lines.emplace_back();
      }
      const size_t newline = bytes.find('\n', begin);
      const size_t stop = newline == std::string_view::npos ? bytes.size() : newline;
      if (kept != nullptr) {
        kept_bytes += stop - begin;
        if (kept_bytes > kMaxLineWindowBytes) return CoreError::io(EFBIG);
        kept->append(bytes.substr(begin, stop - begin));
        if (newline != std::string_view::npos && !kept->empty() && kept->back() == '\r') kept->pop_back();
      }
      if (newline == std::string_view::npos) break;
      ++line;
      line_open = false;
      begin = newline + 1;
    }
  }
  if (!utf8.finish()) return CoreError::io_text("stream did not contain valid UTF-8");
  window.line_count = line + (line_open ? 1 : 0);
  return window;
}

}  // namespace veltra
