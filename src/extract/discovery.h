// File discovery: which files of a repository are indexed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "extract/discovered_file.h"

namespace veltra {

// Walks `repo_path` honouring ignore files and the skip lists, and returns the source files in
// byte order of rel_path. A walk error fails the whole discovery with CoreError::Walk.
Result<std::vector<DiscoveredFile>> discover_files(const std::string& repo_path, bool fast);

// False prunes a directory with this final component name.
bool keep_directory(std::string_view directory_name, bool fast);
// True drops a file with this final component name.
bool should_skip_file(std::string_view file_name, bool fast);

}  // namespace veltra
