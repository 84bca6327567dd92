#include "extract/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Most source text is ASCII: skip it eight bytes at a time.
    while (i + 8 <= size) {
      uint64_t block;
      std::memcpy(&block, bytes + i, sizeof block);
      if ((block & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (size - i < length) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

Result<std::string> read_source_file(const std::string& os_path) {
  FileDescriptor file(::open(os_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return CoreError::io(errno);
  if (static_cast<uint64_t>(status.st_size) > kMaxSourceBytes) return CoreError::io(EFBIG);

  // The size is a hint only: the file may grow or shrink while it is read, and some files report 0.
  std::string content;
  content.resize(status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : kFirstReadBytes);
  size_t filled = 0;
  while (true) {
    if (filled == content.size()) {
      if (content.size() > kMaxSourceBytes) return CoreError::io(EFBIG);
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
