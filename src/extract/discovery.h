// File discovery: which files of a repository are indexed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "extract/discovered_file.h"

namespace veltra {

// Walks `repo_path` honouring ignore files (extract/ignore_rules.h) and the skip lists, and
// returns the source files in byte order of rel_path (raw path bytes break ties between names
// that share one lossy text). Symbolic links below the root are neither followed nor reported;
// the root itself is never filtered. A directory that cannot be listed, a missing root, or an
// unreadable ignore file above the root fails the whole discovery with CoreError::Walk, whose
// message names the path; no partial list is returned.
Result<std::vector<DiscoveredFile>> discover_files(const std::string& repo_path, bool fast);

// False prunes a directory with this final component name.
bool keep_directory(std::string_view directory_name, bool fast);
// True drops a file with this final component name (of a path, its final component counts).
bool should_skip_file(std::string_view file_name, bool fast);

}  // namespace veltra
