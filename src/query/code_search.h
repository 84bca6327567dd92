// Code search: the lines of a project's indexed files, read now from the repository, that a regular
// expression matches, each placed in the graph (the definition it lies in).
//
// Files: the paths of the project's file stamps (the project named as change detection names it,
// after the repository path's final component), joined to `repo_path`; a file that is gone, is no
// regular file or is larger than kCodeSearchMaxFileBytes is passed over. `globs` narrow the files
// with git's wildcard rules: a glob without '/' matches any component of the path ("*.py",
// "tests"), one with '/' the path from its start or a leading folder of it ("src/*.ts",
// "/src/lib"); a glob starting with '!' excludes what it matches. A file is searched when no
// including glob is given or one matches, and no excluding glob matches.
//
// Lines: split at "\n"; a final line without "\n" counts. A match never spans lines; `^` and `$`
// match at the ends of each line. One CodeMatch per matching line:
//   file_path           the repository-relative path
//   line                1-based
//   content             the line without its "\n" (and a "\r" before it), cut to its first 500
//                       bytes at a character boundary, ill-formed UTF-8 replaced by U+FFFD
//   enclosing_function  the qualified name of the innermost Function or Method whose lines hold the
//                       line (the one starting last; ties: ending first, then qualified name bytes)
//   score               1.0  the line is the first line of a definition (any node with lines)
//                       0.5  the line lies inside a definition
//                       0.25 elsewhere
// Order: score descending, then file path bytes, then line. `limit` keeps the first that many.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/result_records.h"
#include "store/graph_store.h"

namespace veltra {

inline constexpr uint64_t kCodeSearchMaxFileBytes = uint64_t{64} * 1024 * 1024;

// A search pattern compiled once: RE2 syntax with \s \w \d meaning the Unicode classes (as node
// search's name pattern), or the text itself with `literal`; letter case ignored with `ignore_case`.
class CodePattern {
 public:
  CodePattern(const std::string& pattern, bool ignore_case, bool literal);

  bool ok() const { return regex_->ok(); }
  // RE2's message for a rejected pattern, about the pattern as given.
  const std::string& error() const { return error_; }
  const RE2& regex() const { return *regex_; }

 private:
  std::unique_ptr<RE2> regex_;
  std::string error_;
};

// Reads the files on the worker threads, at most `thread_count` at a time.
// Requires: pattern.ok().
// Errors: the store's, reading the stamps or the nodes.
Result<std::vector<CodeMatch>> search_code(GraphStore& store, const std::string& repo_path,
                                           const CodePattern& pattern, const std::vector<std::string>& globs,
                                           std::optional<uint32_t> limit, size_t thread_count);

}  // namespace veltra
