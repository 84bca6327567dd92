/*
 * Finds the path of git's global excludes file and of a work tree's info/exclude file by reading
 * git's files directly. global_excludes_path reads the user config files in git's order, lets
 * ConfigReader pull the last core.excludesFile value from each, expands a leading "~", and
 * otherwise falls back to the ignore file in the XDG git directory. info_exclude_path follows
 * either a ".git" directory or a ".git" file's "gitdir:" line and that directory's commondir. A
 * file that cannot be read counts as absent, never as an error.
 */
#include "extract/git_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace veltra {
namespace {

// Reads a small text file (a config file, a .git file); none when it cannot be read.
std::optional<std::string> read_small_file(int dir_fd, const std::string& path) {
  // Reading stops once the text has reached 1 MiB; the test comes before each append, so up to one
  // more 4096-byte read may be kept.
  constexpr size_t kLimit = 1 << 20;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects as not a regular
  // file.
  const int fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      // A read error discards what was read so far, so the caller sees the file as absent.
      if (count < 0) {
        text.reset();
        break;
      }
      if (count == 0 || text->size() >= kLimit) break;
      text->append(buffer, static_cast<size_t>(count));
    }
  }
  ::close(fd);
  // An empty regular file gives an empty string; a missing file or a non-regular one gives none.
  return text;
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Case is folded byte by byte, so only equal lengths can match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A cursor over git's configuration syntax: [section] or [section "subsection"] headers,
// "key = value" lines, ';' and '#' comments, quoted values with \" \\ \n \t \b escapes and
// backslash-newline continuations.
class ConfigReader {
 public:
  explicit ConfigReader(std::string_view text) : text_(text) {}

  // The whole text is scanned; in_core follows the most recent section header, and a later
  // excludesfile in a core section replaces an earlier one, as git lets a later setting win.
  std::optional<std::string> last_excludes_file() {
    std::optional<std::string> found;
    bool in_core = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n' || std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '#' || c == ';') {
        skip_line();
      } else if (c == '[') {
        // Every header resets in_core: "[core]" sets it, while "[user]" or a malformed header
        // clears it.
        in_core = read_section_is_core();
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        const std::string_view key = read_key();
        std::optional<std::string> value = read_value();
        // A bare key gives no value, so a bare "excludesfile" never replaces an earlier value.
        if (in_core && equals_ignoring_case(key, "excludesfile") && value) found = std::move(value);
      } else {
        skip_line();  // not valid configuration; git would refuse the file, we skip the line
      }
    }
    return found;
  }

 private:
  void skip_line() {
    const size_t newline = text_.find('\n', pos_);
    pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
  }

  bool read_section_is_core() {
    // The header is everything between '[' and ']' without trimming, so "[ core ]" and a header
    // with a subsection do not count as core; a ']' past the line's end makes the header
    // malformed.
    const size_t close = text_.find(']', pos_);
    const size_t newline = text_.find('\n', pos_);
    if (close == std::string_view::npos || close > newline) {
      skip_line();
      return false;
    }
    const std::string_view header = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;  // a key may follow on the same line
    return equals_ignoring_case(header, "core");
  }

  std::string_view read_key() {
    const size_t start = pos_;
    // Keys consist of letters, digits and '-'; the loop stops at the first other byte, usually a
    // space or '='.
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-')) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // After a key: " = value" up to the end of the line; none for a bare key (a boolean).
  std::optional<std::string> read_value() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    // A key with no '=' after it gives none, and the rest of its line is skipped.
    if (pos_ >= text_.size() || text_[pos_] != '=') {
      skip_line();
      return std::nullopt;
    }
    ++pos_;
    std::string value;
    // Unquoted whitespace is held back and written only before a later character, so leading and
    // trailing spaces vanish: "  a  b  " gives "a  b".
    size_t pending_spaces = 0;
    bool quoted = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\n') break;
      // Outside quotes ';' and '#' start a comment that ends the value and the line.
      if (!quoted && (c == ';' || c == '#')) {
        skip_line();
        break;
      }
      if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
        if (!value.empty()) ++pending_spaces;
        continue;
      }
      value.append(pending_spaces, ' ');
      pending_spaces = 0;
      if (c == '"') {
        // A quote only toggles quoting and adds nothing, so `" x"` gives " x" with its space kept.
        quoted = !quoted;
      } else if (c == '\\' && pos_ < text_.size()) {
        const char escaped = text_[pos_++];
        // Backslash-newline continues the value on the next line and adds nothing.
        if (escaped == '\n') continue;
        // \n, \t and \b are translated; any other escaped byte, such as '"' or '\\', is kept as
        // itself.
        value.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'b' ? '\b' : escaped);
      } else {
        value.push_back(c);
      }
    }
    return value;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string expand_home(std::string path) {
  // Only "~" alone or a leading "~/" is expanded; "~user/x" stays as it is, and so does the path
  // when HOME is unset or empty.
  if (path == "~" || path.starts_with("~/")) {
    const std::string home = env_or_empty("HOME");
    if (!home.empty()) path.replace(0, 1, home);
  }
  return path;
}

}  // namespace

std::optional<std::string> excludes_file_setting(std::string_view config_text) {
  return ConfigReader(config_text).last_excludes_file();
}

std::optional<std::string> global_excludes_path() {
  // XDG_CONFIG_HOME takes precedence over HOME for the XDG git directory; with neither set there
  // is none.
  const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  const std::string home = env_or_empty("HOME");
  std::string xdg_git_dir;
  if (!xdg.empty()) {
    xdg_git_dir = xdg + "/git/";
  } else if (!home.empty()) {
    xdg_git_dir = home + "/.config/git/";
  }

  std::vector<std::string> config_files;  // in git's reading order: a later setting wins
  if (!xdg_git_dir.empty()) config_files.push_back(xdg_git_dir + "config");
  if (!home.empty()) config_files.push_back(home + "/.gitconfig");
  std::optional<std::string> setting;
  for (const std::string& config_file : config_files) {
    // A config file that cannot be read is skipped, and the next one may still set the value.
    if (const std::optional<std::string> text = read_small_file(AT_FDCWD, config_file)) {
      if (std::optional<std::string> value = excludes_file_setting(*text)) setting = std::move(value);
    }
  }
  // An explicit setting is returned even if the file it names does not exist.
  if (setting) return expand_home(std::move(*setting));
  // Without XDG_CONFIG_HOME and HOME there is no default path.
  if (xdg_git_dir.empty()) return std::nullopt;
  return xdg_git_dir + "ignore";
}

std::optional<std::string> info_exclude_path(int top_fd) {
  struct stat info;
  // fstatat follows links here, so a ".git" link to a directory counts as a directory.
  if (::fstatat(top_fd, ".git", &info, 0) != 0) return std::nullopt;
  // The returned path is relative to top_fd.
  if (S_ISDIR(info.st_mode)) return std::string(".git/info/exclude");
  const std::optional<std::string> dot_git = read_small_file(top_fd, ".git");
  if (!dot_git || !dot_git->starts_with("gitdir:")) return std::nullopt;
  // For "gitdir: /repo/.git/worktrees/w\n" the 7-byte prefix is cut and the spaces around the rest
  // are trimmed, giving "/repo/.git/worktrees/w".
  std::string git_dir = dot_git->substr(7);
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!git_dir.empty() && is_space(git_dir.front())) git_dir.erase(0, 1);
  while (!git_dir.empty() && is_space(git_dir.back())) git_dir.pop_back();
  if (git_dir.empty()) return std::nullopt;
  // A linked work tree's git directory names the shared one in its "commondir" file.
  std::string common_dir = git_dir;
  // openat ignores top_fd for an absolute git_dir and resolves a relative one against top_fd.
  if (std::optional<std::string> common = read_small_file(top_fd, git_dir + "/commondir")) {
    while (!common->empty() && is_space(common->back())) common->pop_back();
    // An absolute commondir replaces git_dir; a relative one such as "../.." is joined to it,
    // giving "/repo/.git/worktrees/w/../..".
    if (!common->empty()) common_dir = common->front() == '/' ? *common : git_dir + "/" + *common;
  }
  return common_dir + "/info/exclude";
}

}  // namespace veltra
