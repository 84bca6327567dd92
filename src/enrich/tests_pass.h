// Test linkage: ties each test file to the source file it tests with a TESTS_FILE edge, by the test
// runners' naming conventions and by test directories. Works on File nodes only; never reads file
// contents and never links functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/run_control.h"
#include "graph/code_graph.h"

namespace veltra {

// Adds at most one TESTS_FILE edge (test file -> tested file) per File node. Running it twice over
// the same graph adds nothing the second time.
void link_tests(CodeGraph& graph, const RunControl* control = nullptr);

// True when a '/'-separated component other than the last is exactly "test", "tests", "spec" or
// "__tests__". Every component counts, including those of the repository's own location.
bool in_test_directory(std::string_view path);

// The name of the file that a test file named `file_name` tests, by naming convention:
// test_utils.py -> utils.py, parser_test.py -> parser.py, Button.test.tsx -> Button.tsx,
// api.spec.ts -> api.ts. None for every other name.
std::optional<std::string> target_file_name(std::string_view file_name);

}  // namespace veltra
