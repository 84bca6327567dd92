#include "common/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_descriptor.h"
#include "common/path_text.h"
#include "common/require.h"
#include "common/utf8.h"

namespace veltra {
namespace {

// Most files read whole are small (source files, ignore files, tool output).
constexpr size_t kFirstReadBytes = 16 * 1024;

}  // namespace

int read_to_end(int fd, std::optional<uint64_t> max_bytes, std::string& content) {
  VELTRA_REQUIRE(!max_bytes || *max_bytes < SIZE_MAX);
  size_t capacity = kFirstReadBytes;
  if (max_bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return errno;
    if (static_cast<uint64_t>(status.st_size) > *max_bytes) return EFBIG;
    // One byte more than announced, so that reaching the end needs no second buffer.
    if (status.st_size > 0) capacity = static_cast<size_t>(status.st_size) + 1;
  }
  content.resize(capacity);
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (max_bytes && content.size() > *max_bytes) return EFBIG;
      size_t grown = content.size() * 2;
      if (max_bytes) grown = static_cast<size_t>(std::min<uint64_t>(grown, *max_bytes + 1));
      content.resize(grown);
    }
    const ssize_t count = ::read(fd, content.data() + filled, content.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  if (max_bytes && filled > *max_bytes) return EFBIG;
  content.resize(filled);
  return 0;
}

Result<std::string> read_utf8_file(const std::string& os_path, std::optional<uint64_t> max_bytes) {
  // The system would read only the part before a NUL and open another file.
  if (!is_os_path(os_path)) {
    return CoreError::io_text("file name contained an unexpected NUL byte");
  }
  const FileDescriptor file(::open(os_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  std::string content;
  if (const int error = read_to_end(file.get(), max_bytes, content); error != 0) return CoreError::io(error);
  if (!is_utf8(content)) return CoreError::io_text("stream did not contain valid UTF-8");
  return content;
}

}  // namespace veltra
