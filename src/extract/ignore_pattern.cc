/*
 * Compiles one ignore line into flags, a glob and a literal-prefix length, then tries cheap tests
 * before falling back to glob_match. matches chooses between matching the final name (the line has
 * no inner '/') and matching the whole relative path. When only the name is matched, a fully
 * literal glob is compared for equality, and a glob that is '*' plus literal bytes becomes a
 * suffix test.
 */
#include "extract/ignore_pattern.h"

#include "extract/ignore_glob.h"

namespace veltra {
namespace {

size_t literal_prefix_length(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '*' && text[i] != '?' && text[i] != '[' && text[i] != '\\') ++i;
  return i;
}

}  // namespace

IgnorePattern::IgnorePattern(std::string_view line) {
  if (!line.empty() && line.front() == '!') {
    flags_ |= kNegated;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    flags_ |= kDirectoriesOnly;
    line.remove_suffix(1);
  }
  // This test runs after the trailing '/' is removed, so "build/" matches by name only, while
  // "/build" and "a/b" are anchored.
  if (line.find('/') == std::string_view::npos) flags_ |= kNameOnly;
  glob_.assign(line);
  literal_len_ = static_cast<uint32_t>(literal_prefix_length(line));
  // For "*.py" the remainder ".py" has no wildcard, so names are tested with ends_with; a lone "*"
  // also qualifies and matches every name.
  if (!line.empty() && line.front() == '*' && literal_prefix_length(line.substr(1)) == line.size() - 1) {
    flags_ |= kStarSuffix;
  }
}

bool IgnorePattern::matches(std::string_view path, std::string_view name, bool is_dir) const {
  if ((flags_ & kDirectoriesOnly) && !is_dir) return false;
  return (flags_ & kNameOnly) ? matches_name(name) : matches_path(path);
}

bool IgnorePattern::matches_name(std::string_view name) const {
  if (literal_len_ == glob_.size()) return name == glob_;
  if (flags_ & kStarSuffix) return name.ends_with(std::string_view(glob_).substr(1));
  return glob_match(glob_, name, /*pathname=*/false);
}

bool IgnorePattern::matches_path(std::string_view path) const {
  std::string_view glob = glob_;
  size_t literal = literal_len_;
  if (!glob.empty() && glob.front() == '/') {
    glob.remove_prefix(1);
    --literal;
  }
  // The wildcard-free prefix is compared as it stands and the glob runs on what follows it, so a
  // "**" right after that prefix counts as the start of a pattern.
  if (literal > 0) {
    if (literal > path.size() || path.substr(0, literal) != glob.substr(0, literal)) return false;
    glob.remove_prefix(literal);
    path.remove_prefix(literal);
    if (glob.empty() && path.empty()) return true;
  }
  return glob_match(glob, path, /*pathname=*/true);
}

}  // namespace veltra
