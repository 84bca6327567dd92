/*
 * Reads a file whole through a descriptor that FileDescriptor closes on every return. The buffer
 * doubles until read reports end of file, and content over kMaxSourceBytes or not valid UTF-8 is
 * rejected.
 */
#include "extract/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/utf8.h"

namespace veltra {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr size_t kFirstReadBytes = 64 * 1024;

}  // namespace

Result<std::string> read_source_file(const std::string& os_path) {
  FileDescriptor file(::open(os_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return CoreError::io(errno);
  if (static_cast<uint64_t>(status.st_size) > kMaxSourceBytes) return CoreError::io(EFBIG);

  // The size is a hint only: the file may grow or shrink while it is read, and some files report 0.
  std::string content;
  // One byte beyond the reported size lets the loop see end of file without first doubling the
  // buffer. A file that reports 0 starts at 64 KiB.
  content.resize(status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : kFirstReadBytes);
  size_t filled = 0;
  while (true) {
    if (filled == content.size()) {
      if (content.size() > kMaxSourceBytes) return CoreError::io(EFBIG);
      // Capping at kMaxSourceBytes + 1 leaves room for exactly one byte too many, which the size
      // checks then turn into EFBIG.
      content.resize(std::min<size_t>(content.size() * 2, kMaxSourceBytes + 1));
    }
    const ssize_t count = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return CoreError::io(errno);
    }
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  if (filled > kMaxSourceBytes) return CoreError::io(EFBIG);
  content.resize(filled);
  if (!is_utf8(content)) return CoreError::io_text("stream did not contain valid UTF-8");
  return content;
}

}  // namespace veltra
