/*
 * Searches the project's stamped files, read from disk now, for lines matched by a compiled
 * CodePattern. The work runs in four steps. FileFilter narrows the stamp paths by the globs.
 * Worker threads read each file and collect its matching lines into a per-file slot. The graph
 * nodes of each file that matched are then fetched to score every line and name its enclosing
 * function. Finally the results are sorted and cut to the limit.
 */
#include "query/code_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "common/file_descriptor.h"
#include "common/file_reading.h"
#include "common/path_text.h"
#include "common/require.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "common/worker_pool.h"
#include "extract/ignore_glob.h"

namespace veltra {
namespace {

// Content cut length in bytes; the three scores rank the line's place relative to stored
// definitions, and place() keeps the highest that applies.
constexpr size_t kMaxContentBytes = 500;
constexpr double kScoreDefinitionLine = 1.0;
constexpr double kScoreInsideDefinition = 0.5;
constexpr double kScoreElsewhere = 0.25;

// log_errors is off because the caller reports rejected patterns through CodePattern::error().
RE2::Options pattern_options(bool ignore_case, bool literal) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!ignore_case);
  options.set_literal(literal);
  // No match reaches past the end of its line, whatever the pattern says.
  options.set_never_nl(true);
  return options;
}

// A literal pattern is passed unchanged, since set_literal makes RE2 read it as plain text and a
// prefix would be searched for too.
std::string pattern_text(const std::string& pattern, bool literal) {
  if (literal) return pattern;
  // Multi-line mode: ^ and $ match at every line's ends, as a line-by-line search reads them.
  return "(?m)" + with_unicode_classes(pattern);
}

// ---------------------------------------------------------------------------------------------
// Which files

struct Glob {
  std::string pattern;
  // Set from the pattern after '!' and trailing slashes are removed, before a leading '/' is
  // dropped.
  bool anchored;  // holds a '/': matched against the path from its start
};

struct FileFilter {
  std::vector<Glob> included;
  std::vector<Glob> excluded;

  // For example, "!src/" becomes the unanchored exclusion "src", and "/src/lib" becomes the
  // anchored inclusion "src/lib".
  explicit FileFilter(const std::vector<std::string>& globs) {
    for (const std::string& text : globs) {
      const bool negated = !text.empty() && text[0] == '!';
      std::string pattern = negated ? text.substr(1) : text;
      while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
      // A glob that was only "!" or empty adds nothing.
      if (pattern.empty()) continue;
      const bool anchored = pattern.find('/') != std::string::npos;
      // The leading '/' only marks the glob as anchored; paths are relative and never start with
      // one.
      if (anchored && pattern[0] == '/') pattern.erase(0, 1);
      (negated ? excluded : included).push_back(Glob{std::move(pattern), anchored});
    }
  }

  // For an anchored glob the path "src/lib/a.ts" is tried as "src", "src/lib", then the whole
  // path; an unanchored glob is tried against "src", "lib" and "a.ts" one by one.
  static bool matches(const Glob& glob, std::string_view path) {
    if (glob.anchored) {
      // The whole path, or a folder that holds it.
      for (size_t end = path.find('/'); end != std::string_view::npos; end = path.find('/', end + 1)) {
        if (glob_match(glob.pattern, path.substr(0, end), true)) return true;
      }
      return glob_match(glob.pattern, path, true);
    }
    size_t begin = 0;
    while (true) {
      const size_t end = path.find('/', begin);
      const std::string_view component =
          path.substr(begin, end == std::string_view::npos ? end : end - begin);
      if (glob_match(glob.pattern, component, true)) return true;
      if (end == std::string_view::npos) return false;
      begin = end + 1;
    }
  }

  bool accepts(std::string_view path) const {
    const auto hit = [&](const Glob& glob) { return matches(glob, path); };
    // With includes, at least one must match; any single exclude then rejects the file.
    if (!included.empty() && std::none_of(included.begin(), included.end(), hit)) return false;
    return std::none_of(excluded.begin(), excluded.end(), hit);
  }
};

// The file's bytes; none for a file that cannot be opened or read, is no regular file, or is too large.
std::optional<std::string> read_file(const std::string& os_path) {
  if (!is_os_path(os_path)) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting on a FIFO or device; such files are then refused by the
  // S_ISREG check.
  const FileDescriptor file(::open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string content;
  // A nonzero result covers both a read failure and a file over the size limit; either way the
  // file is passed over.
  if (read_to_end(file.get(), kCodeSearchMaxFileBytes, content) != 0) return std::nullopt;
  return content;
}

// ---------------------------------------------------------------------------------------------
// Matching lines

struct LineMatch {
  uint32_t line;
  std::string content;
};

std::string line_content(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // line[cut] is in range only because the line is longer than the cut.
  if (line.size() > kMaxContentBytes) {
    size_t cut = kMaxContentBytes;
    // Back to the first byte of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut);
  }
  return lossy_utf8(line);
}

// Each call finds at most one match per line: after a match the search resumes at the next line.
std::vector<LineMatch> matching_lines(std::string_view text, const RE2& regex) {
  std::vector<LineMatch> found;
  // Newlines are counted only between the previous match's line and the new one, so the text is
  // scanned for them once overall.
  size_t position = 0;       // the start of the line the search resumes at
  size_t counted = 0;        // newlines are counted up to here
  uint32_t line_number = 1;  // of the line starting at `counted`'s line
  while (position < text.size()) {
    re2::StringPiece match;
    if (!regex.Match(re2::StringPiece(text.data(), text.size()), position, text.size(), RE2::UNANCHORED,
                     &match, 1)) {
      break;
    }
    // With never_nl the match lies within a single line, so its start locates the line.
    const size_t start = static_cast<size_t>(match.data() - text.data());
    // An empty match at the very end, after the final "\n", lies on no line.
    if (start == text.size() && text.back() == '\n') break;
    size_t line_start = start;
    while (line_start > position && text[line_start - 1] != '\n') --line_start;
    line_number += static_cast<uint32_t>(std::count(text.begin() + counted, text.begin() + line_start, '\n'));
    counted = line_start;
    const size_t newline = text.find('\n', start);
    const size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    found.push_back(LineMatch{line_number, line_content(text.substr(line_start, line_end - line_start))});
    // A match on the last line without a newline ends the search.
    if (newline == std::string_view::npos) break;
    position = newline + 1;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Placing matches in the graph

struct Definition {
  uint32_t line_start;
  uint32_t line_end;
  bool is_function;
  const std::string* qualified_name;
};

struct Placement {
  double score = kScoreElsewhere;
  const std::string* enclosing_function = nullptr;
};

Placement place(const std::vector<Definition>& definitions, uint32_t line) {
  Placement placement;
  const Definition* innermost = nullptr;
  for (const Definition& definition : definitions) {
    if (line < definition.line_start || line > definition.line_end) continue;
    placement.score = std::max(placement.score,
                               line == definition.line_start ? kScoreDefinitionLine : kScoreInsideDefinition);
    // Classes and other labels raise the score but never become the enclosing function.
    if (!definition.is_function) continue;
    // The later start wins; for an equal start, the earlier end wins (the end operands are
    // swapped); then the greater qualified name. For example, 10–30 beats 10–50.
    if (innermost == nullptr ||
        std::tie(definition.line_start, innermost->line_end, *definition.qualified_name) >
            std::tie(innermost->line_start, definition.line_end, *innermost->qualified_name)) {
      innermost = &definition;
    }
  }
  if (innermost != nullptr) placement.enclosing_function = innermost->qualified_name;
  return placement;
}

}  // namespace

CodePattern::CodePattern(const std::string& pattern, bool ignore_case, bool literal)
    : regex_(std::make_unique<RE2>(pattern_text(pattern, literal), pattern_options(ignore_case, literal))) {
  // The member error_ stays empty for a pattern that compiles.
  if (regex_->ok()) return;
  // The compiled text carries a prefix and rewritten classes; RE2's message about the pattern as
  // written reads better, whenever that is rejected as well.
  const RE2 as_written(pattern, pattern_options(ignore_case, literal));
  // If the written pattern compiles and only the rewritten one fails, the compiled text's message
  // is the only one available.
  error_ = as_written.ok() ? regex_->error() : as_written.error();
}

Result<std::vector<CodeMatch>> search_code(GraphStore& store, const std::string& repo_path,
                                           const CodePattern& pattern, const std::vector<std::string>& globs,
                                           std::optional<uint32_t> limit, size_t thread_count) {
  // Callers must check pattern.ok() first, since a rejected RE2 cannot match.
  VELTRA_REQUIRE(pattern.ok());
  const std::string project = project_name_from_path(repo_path);
  Result<std::vector<std::pair<std::string, FileStamp>>> stamps = store.file_hashes_of_project(project);
  if (!stamps.ok()) return std::move(stamps).error();

  const FileFilter filter(globs);
  std::vector<const std::string*> paths;
  // These pointers refer into stamps.value(), which must outlive paths.
  for (const auto& entry : stamps.value()) {
    if (filter.accepts(entry.first)) paths.push_back(&entry.first);
  }

  // Each worker writes only its own index, so the slots need no locking; a file that cannot be
  // read leaves an empty slot.
  std::vector<std::vector<LineMatch>> per_file(paths.size());
  auto searched = for_each_index_in_parallel(paths.size(), thread_count, [&](size_t index) {
    if (const std::optional<std::string> text = read_file(join_repo_path(repo_path, *paths[index]))) {
      per_file[index] = matching_lines(*text, pattern.regex());
    }
    return true;
  });
  if (!searched.ok()) return std::move(searched).error();
  // With no match anywhere, the node lookups are skipped entirely.
  if (std::all_of(per_file.begin(), per_file.end(), [](const auto& lines) { return lines.empty(); }))
    return std::vector<CodeMatch>{};

  std::vector<CodeMatch> matches;
  for (size_t index = 0; index < paths.size(); ++index) {
    if (per_file[index].empty()) continue;
    // The definitions of the file, read only for files that matched: their qualified names all
    // start with "{project}::{path}::".
    Result<std::vector<Node>> nodes = store.nodes_with_name_prefix(project + "::" + *paths[index] + "::");
    if (!nodes.ok()) return std::move(nodes).error();
    std::vector<Definition> in_file;
    for (const Node& node : nodes.value()) {
      // Nodes without a start line cannot hold a line, and nodes recorded for another file are not
      // this file's definitions.
      if (node.line_start == 0 || node.file_path != *paths[index]) continue;
      const bool is_function = node.label == NodeLabel::Function || node.label == NodeLabel::Method;
      in_file.push_back(Definition{node.line_start, node.line_end, is_function, &node.qualified_name});
    }
    for (LineMatch& line : per_file[index]) {
      const Placement placement = place(in_file, line.line);
      CodeMatch match;
      match.file_path = *paths[index];
      match.line = line.line;
      match.content = std::move(line.content);
      if (placement.enclosing_function != nullptr) match.enclosing_function = *placement.enclosing_function;
      match.score = placement.score;
      matches.push_back(std::move(match));
    }
  }
  // Ties on score, file and line keep their insertion order because the sort is stable.
  std::stable_sort(matches.begin(), matches.end(), [](const CodeMatch& a, const CodeMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.file_path != b.file_path) return a.file_path < b.file_path;
    return a.line < b.line;
  });
  // Applied after sorting, so the limit keeps the best-scored matches.
  if (limit && matches.size() > *limit) matches.resize(*limit);
  return matches;
}

}  // namespace veltra
