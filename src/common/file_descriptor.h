// FileDescriptor: sole owner of one open descriptor, closed when the owner goes away, so no early
// return can leak it.
#pragma once

#include <unistd.h>

#include <utility>

namespace veltra {

class FileDescriptor {
 public:
  // Takes `fd`; a negative value (a failed open) owns nothing.
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is owned and takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace veltra
