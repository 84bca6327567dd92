// extract_file: reads one file, parses it with its language's grammar, and walks the tree once.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "extract/discovered_file.h"
#include "model/file_extraction.h"

namespace veltra {

// Safe to call from many threads at once (one parser per call or per thread).
// Errors: unreadable or non-UTF-8 file -> Io; no tree -> Parse "tree-sitter returned None".
Result<FileExtraction> extract_file(const DiscoveredFile& file, std::string_view project);

// True when the word, lower-cased, is an HTTP method name.
bool is_http_method_name(std::string_view word);

}  // namespace veltra
