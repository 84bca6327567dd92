// extract_file: reads one file, parses it with its language's grammar, and walks the tree once.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/run_control.h"
#include "extract/discovered_file.h"
#include "model/file_extraction.h"

namespace veltra {

// Safe to call from many threads at once (one parser per call or per thread).
// Errors: unreadable or non-UTF-8 file -> Io; a parse that needs more than kParseMemoryBudgetBytes
// -> Parse "{rel_path}: parsing needs more than {budget in MiB} MiB (the per-file parse memory
// limit); list the file in .ignore to leave it out"; no tree otherwise -> Parse "tree-sitter returned
// None". With a `control` that is stopped meanwhile, the parse stops early -> cancelled_error().
Result<FileExtraction> extract_file(const DiscoveredFile& file, std::string_view project,
                                    const RunControl* control = nullptr);

// The parse and walk of extract_file over text already read, with the parse memory budget given.
// Requires: `text` is UTF-8.
Result<FileExtraction> extract_source(std::string_view text, Language language, std::string_view project,
                                      std::string_view rel_path, uint64_t parse_budget_bytes,
                                      const RunControl* control = nullptr);

// True when the word, lower-cased, is an HTTP method name.
bool is_http_method_name(std::string_view word);

}  // namespace veltra
