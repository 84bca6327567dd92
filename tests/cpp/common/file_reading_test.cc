/*
 * Tests reading whole files and descriptors. read_to_end on a pipe, which announces no size, must
 * return the content whole within the bound and report EFBIG past it. read_utf8_file must turn
 * too-large, ill-formed, NUL-in-name and missing files into their IO error texts.
 */
#include "common/file_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/file_descriptor.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

// A pipe holding `content` with its write end closed: it announces no size, so a bounded read
// must find the bound while the buffer grows. Requires: content fits the pipe's buffer.
FileDescriptor pipe_holding(const std::string& content) {
  int ends[2];
  // A failed pipe2 gives an invalid descriptor, which the caller's ASSERT_GE catches.
  if (::pipe2(ends, O_CLOEXEC) != 0) return FileDescriptor();
  FileDescriptor read_end(ends[0]);
  const FileDescriptor write_end(ends[1]);
  if (::write(write_end.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    return FileDescriptor();
  }
  return read_end;
}

TEST(FileReadingTest, BoundHoldsWhileTheBufferGrows) {
  const std::string content(40 * 1024, 'x');  // beyond the first buffer, within a pipe's
  struct Case {
    std::optional<uint64_t> max_bytes;
    int error;
  };
  // The bound is set to none, to exactly the content size (accepted), to one byte short, and to
  // far below; both short bounds must fail with EFBIG.
  const Case cases[] = {{std::nullopt, 0}, {content.size(), 0}, {content.size() - 1, EFBIG}, {10, EFBIG}};
  for (const Case& c : cases) {
    const FileDescriptor pipe = pipe_holding(content);
    ASSERT_GE(pipe.get(), 0);
    // The output is pre-filled so that a successful read is seen to replace it rather than append
    // to it.
    std::string read = "stale";
    EXPECT_EQ(read_to_end(pipe.get(), c.max_bytes, read), c.error);
    if (c.error == 0) {
      EXPECT_EQ(read, content);
    }
  }
}

TEST(FileReadingTest, Utf8FileErrors) {
  const testing::TempDir dir;
  const std::string path = dir.file("reading");
  const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_GE(file.get(), 0);
  const auto outcome = [&](const std::string& content, std::optional<uint64_t> max_bytes) {
    // The file is truncated before each rewrite at offset 0, so a shorter content leaves no bytes
    // from the previous case.
    if (::ftruncate(file.get(), 0) != 0 ||
        ::pwrite(file.get(), content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
      return std::string("cannot write the fixture");
    }
    const Result<std::string> text = read_utf8_file(path, max_bytes);
    return text.ok() ? "ok: " + text.value() : text.error().display();
  };
  EXPECT_EQ(outcome("caf\xc3\xa9", std::nullopt), "ok: caf\xc3\xa9");
  EXPECT_EQ(outcome("abc", 3), "ok: abc");
  // Four bytes against a bound of three fail with EFBIG, shown with its number.
  EXPECT_EQ(outcome("abcd", 3), "IO error: File too large (os error 27)");
  EXPECT_EQ(outcome("ab\xc3", std::nullopt), "IO error: stream did not contain valid UTF-8");
  // A name with an embedded NUL cannot be passed to the OS as a C string, so it is rejected before
  // any open.
  EXPECT_EQ(read_utf8_file(path + std::string(1, '\0') + "x", std::nullopt).error().display(),
            "IO error: file name contained an unexpected NUL byte");
  ::unlink(path.c_str());
  // After unlink, the same path reports ENOENT.
  EXPECT_EQ(read_utf8_file(path, std::nullopt).error().display(),
            "IO error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veltra
