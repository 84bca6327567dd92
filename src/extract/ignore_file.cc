/*
 * Turns the text of one ignore file into an ordered list of IgnorePattern objects and answers
 * match queries against that list. load opens a file relative to a directory descriptor, reports
 * the outcome through IgnoreLoad, and hands the bytes to parse. match scans the patterns from last
 * to first, so a later line overrides an earlier one.
 */
#include "extract/ignore_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "common/file_reading.h"

namespace veltra {
namespace {

// Drops trailing spaces that no backslash escapes; a line ending in a lone backslash keeps all.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t end = line.size();
  size_t first_trailing_space = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (first_trailing_space == std::string_view::npos) first_trailing_space = i;
      continue;
    }
    if (line[i] == '\\') {
      if (++i == line.size()) return line;
    }
    first_trailing_space = std::string_view::npos;
  }
  if (first_trailing_space != std::string_view::npos) end = first_trailing_space;
  return line.substr(0, end);
}

}  // namespace

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
  // The byte-order mark is stripped only at the very start of the text, so only the first line can
  // carry one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The '#' test runs on the untrimmed line, so " #x" is a pattern and "\#x" is not a comment.
    if (line.empty() || line.front() == '#') continue;
    line = line.substr(0, line.find('\0'));
    file.patterns_.emplace_back(trim_trailing_spaces(line));
  }
  return file;
}

IgnoreFile IgnoreFile::load(int dir_fd, const char* name, bool follow_links, IgnoreLoad* load) {
  *load = IgnoreLoad{};
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO; anything that is not a regular
  // file is then turned away after fstat.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  FileDescriptor fd(::openat(dir_fd, name, flags));
  if (fd.get() < 0) {
    // A missing file, a path through a non-directory, or a symbolic link refused by O_NOFOLLOW
    // (ELOOP) leaves the status Absent rather than Failed.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {};
    *load = IgnoreLoad{IgnoreLoad::Status::Failed, errno};
    return {};
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    *load = IgnoreLoad{IgnoreLoad::Status::Failed, errno};
    return {};
  }
  // A directory, device or FIFO counts as absent, not as an error.
  if (!S_ISREG(info.st_mode)) return {};
  std::string text;
  if (const int error = read_to_end(fd.get(), std::nullopt, text); error != 0) {
    *load = IgnoreLoad{IgnoreLoad::Status::Failed, error};
    return {};
  }
  load->status = IgnoreLoad::Status::Read;
  return parse(text);
}

// A negated match returns Include, which ends the search just as Ignore does; only None lets the
// caller go on to other files.
IgnoreMatch IgnoreFile::match(std::string_view path, std::string_view name, bool is_dir) const {
  for (auto pattern = patterns_.rbegin(); pattern != patterns_.rend(); ++pattern) {
    if (pattern->matches(path, name, is_dir)) {
      return pattern->negated() ? IgnoreMatch::Include : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

}  // namespace veltra
